/*
 * Wraps an Xlib display connection, which X11Screen owns through Connection; Connection closes it
 * on destruction. open selects substructure notices on the root, so mappedWindow can pull
 * top-level map events from the queue. pixels reads a rectangle of the root window; snapshot
 * stores that rectangle, and changedSinceSnapshot compares a fresh read against it.
 */
#include "X11Screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quenvo::bench {

struct X11Screen::Connection
{
    Display *display = nullptr;
    Window root = 0;
    ~Connection()
    {
        // The display is null when XOpenDisplay failed, and open then returns no screen.
        if (display)
            XCloseDisplay(display);
    }
};

std::unique_ptr<X11Screen> X11Screen::open()
{
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(nullptr);
    if (!connection->display)
        return nullptr;
    connection->root = DefaultRootWindow(connection->display);
    // Map notices of the root's children: the top-level windows, there being no window manager.
    XSelectInput(connection->display, connection->root, SubstructureNotifyMask);
    // XSync makes the selection take effect before open returns, so maps after open are noticed.
    XSync(connection->display, False);
    return std::unique_ptr<X11Screen>(new X11Screen(std::move(connection)));
}

X11Screen::X11Screen(std::unique_ptr<Connection> connection) : m_connection(std::move(connection))
{ }

X11Screen::~X11Screen() = default;

std::vector<std::uint32_t> X11Screen::pixels(const QRect &area)
{
    // The root window's image holds what its children show on the screen.
    XImage *image = XGetImage(m_connection->display, m_connection->root, area.x(), area.y(),
                              static_cast<unsigned>(area.width()),
                              static_cast<unsigned>(area.height()), AllPlanes, ZPixmap);
    std::vector<std::uint32_t> values;
    // If XGetImage fails, the result is empty, and it compares unequal to any non-empty snapshot.
    if (!image)
        return values;
    values.reserve(static_cast<std::size_t>(area.width())
                   * static_cast<std::size_t>(area.height()));
    // The loop goes row by row, so index y * width + x holds pixel (x, y).
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x)
            values.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)));
    }
    XDestroyImage(image);
    return values;
}

void X11Screen::snapshot(const QRect &area)
{
    m_area = area;
    m_snapshot = pixels(area);
}

bool X11Screen::changedSinceSnapshot()
{
    m_lastSeen = pixels(m_area);
    return m_lastSeen != m_snapshot;
}

std::optional<std::uint64_t> X11Screen::mappedWindow()
{
    Display *display = m_connection->display;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // Events that are not map notices of the root's children, or that are for
        // override-redirect windows, are consumed and dropped.
        if (event.type == MapNotify && event.xmap.event == m_connection->root
            && !event.xmap.override_redirect)
            return event.xmap.window;
    }
    return std::nullopt;
}

void X11Screen::discardNotices()
{
    // XSync first, so notices for requests already made have arrived; then the queue is drained.
    XSync(m_connection->display, False);
    while (mappedWindow()) { }
}

QRect X11Screen::geometry(std::uint64_t window)
{
    XWindowAttributes attributes {};
    // A failed query gives an empty rect. The position is relative to the parent, which for
    // top-level windows here is the root.
    if (!XGetWindowAttributes(m_connection->display, static_cast<Window>(window), &attributes))
        return {};
    return {attributes.x, attributes.y, attributes.width, attributes.height};
}

} // namespace quenvo::bench
