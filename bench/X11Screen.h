#pragma once

#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quenvo::bench {

// A second connection to the X server, for watching other programs' windows from outside: which
// top-level windows get mapped, and whether an area of the screen has been drawn on. Xlib stays
// inside X11Screen.cpp; its macros clash with Qt's names.
class X11Screen
{
public:
    // Empty when no X server answers at $DISPLAY.
    static std::unique_ptr<X11Screen> open();
    ~X11Screen();
    X11Screen(const X11Screen &) = delete;
    X11Screen &operator=(const X11Screen &) = delete;

    // Remembers what the screen shows in `area` now.
    void snapshot(const QRect &area);
    // True once the screen shows something else in the snapshot's area.
    bool changedSinceSnapshot();
    // What changedSinceSnapshot() saw last.
    const std::vector<std::uint32_t> &lastSeen() const { return m_lastSeen; }

    // The first top-level window mapped since the last call, if any; does not wait.
    std::optional<std::uint64_t> mappedWindow();
    // Forgets the notices received so far.
    void discardNotices();
    QRect geometry(std::uint64_t window);

private:
    struct Connection;
    explicit X11Screen(std::unique_ptr<Connection> connection);
    std::vector<std::uint32_t> pixels(const QRect &area);

    std::unique_ptr<Connection> m_connection;
    QRect m_area;
    std::vector<std::uint32_t> m_snapshot;
    std::vector<std::uint32_t> m_lastSeen;
};

} // namespace quenvo::bench
