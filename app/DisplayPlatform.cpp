/*
 * Probes the X server and the Wayland compositor with real connections before Qt starts, and
 * narrows or sets QT_QPA_PLATFORM so that Qt picks only a server that answers. Each probe opens
 * its connection and closes it at once. Wayland counts only when Qt's Wayland plug-in is also
 * installed. chooseDisplayPlatform combines the probes, and when neither server can be used it
 * returns a message built from DISPLAY and WAYLAND_DISPLAY.
 */
#include "app/DisplayPlatform.h"

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace quenvo {

namespace {

bool xServerAnswers()
{
    // An unset or empty DISPLAY counts as no X server, and no connection is tried.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    // xcb_connect hands back a connection object even when it fails, so success is read from
    // xcb_connection_has_error, and the object is disconnected either way.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

// The socket libwayland-client connects to: WAYLAND_DISPLAY, relative to XDG_RUNTIME_DIR unless
// absolute.
QByteArray waylandSocketPath()
{
    const QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty() || name.startsWith('/'))
        return name;
    const QByteArray runtimeDirectory = qgetenv("XDG_RUNTIME_DIR");
    return runtimeDirectory.isEmpty() ? QByteArray() : runtimeDirectory + '/' + name;
}

bool waylandCompositorAnswers()
{
    const QByteArray path = waylandSocketPath();
    sockaddr_un address {};
    // The value-initialised address supplies the terminating zero, so the path must be strictly
    // shorter than sun_path. A path exactly as long as sun_path is refused.
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    // Success needs a process listening at the path; a socket file left behind with no listener
    // fails here.
    const bool answers
        = ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(socket);
    return answers;
}

// Qt's Wayland plug-in comes in a package of its own.
bool qtHasWaylandPlugin()
{
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath)
                         + QStringLiteral("/platforms"));
    // Any file named like libqwayland-egl.so or libqwayland-generic.so in the platforms directory
    // counts.
    return !platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty();
}

// A QT_QPA_PLATFORM entry ("xcb", "wayland-egl:option=…") whose display server does not answer.
bool unreachable(const QString &entry, bool x, bool wayland)
{
    // Takes the text before the first colon, so "wayland-egl:option=x" gives "wayland-egl"; an
    // entry with no colon is taken whole.
    const QString plugin = entry.section(u':', 0, 0);
    if (plugin == u"xcb")
        return !x;
    // Entries for other plug-ins, such as offscreen, are never dropped.
    return plugin.startsWith(u"wayland") && !wayland;
}

QString describeDisplays()
{
    const auto describe = [](const char *name) {
        const QByteArray value = qgetenv(name);
        return value.isEmpty() ? QStringLiteral("%1 is not set").arg(QLatin1String(name))
                               : QStringLiteral("%1=%2 does not answer")
                                     .arg(QLatin1String(name), QString::fromLocal8Bit(value));
    };
    return QStringLiteral("no display to show the window on (%1, %2)")
        .arg(describe("DISPLAY"), describe("WAYLAND_DISPLAY"));
}

} // namespace

QString chooseDisplayPlatform()
{
    const bool x = xServerAnswers();
    const bool wayland = waylandCompositorAnswers() && qtHasWaylandPlugin();
    const QString asked = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!asked.isEmpty()) {
        // For example, "wayland;xcb" with only the X server answering becomes "xcb".
        QStringList entries = asked.split(u';', Qt::SkipEmptyParts);
        entries.removeIf(
            [x, wayland](const QString &entry) { return unreachable(entry, x, wayland); });
        if (entries.isEmpty())
            return describeDisplays();
        // The remaining entries are written back in their order, so Qt still tries them as asked.
        qputenv("QT_QPA_PLATFORM", entries.join(u';').toLocal8Bit());
        return {};
    }
    if (!x && !wayland)
        return describeDisplays();
    // Qt may pick the other one, which is set but does not answer.
    if (x && !wayland && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (wayland && !x && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "wayland");
    return {};
}

} // namespace quenvo
