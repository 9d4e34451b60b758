/*
 * Runs a private bus that answers, as org.a11y.Bus at /org/a11y/bus, with its own address, so a
 * program that uses it as its session bus uses the same bus for accessibility. pressButton looks
 * through the bus connections owned by a given process. From each bridge's root it walks the tree
 * by GetChildren and the Name property to find a node with the wanted accessible name, then calls
 * that node's first action. start must run first: it opens the named connection the other calls
 * look up and registers the launcher.
 */
#include "testsupport/AccessibilityBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QTest>

#include <optional>

namespace quenvo::testing {

namespace {

// The limit for each single call on the bus, and also for pressButton's whole wait for the button.
constexpr int kTimeoutMs = 20'000;
const QString kConnectionName = QStringLiteral("accessibility-bus");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

// An object of a bridge: its connection's name and its path.
struct Node
{
    QString service;
    QString path;
};

QDBusMessage call(const QDBusConnection &bus, const Node &node, const QString &interface,
                  const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage message
        = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    message.setArguments(arguments);
    // Blocks until a reply arrives or the timeout passes; a failure comes back as an error
    // message, so callers test the reply's type.
    return bus.call(message, QDBus::Block, kTimeoutMs);
}

QList<Node> childrenOf(const QDBusConnection &bus, const Node &node)
{
    const QDBusMessage reply = call(bus, node, kAccessible, QStringLiteral("GetChildren"));
    QList<Node> children;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return children;
    // An array of structures, each a connection name followed by an object path, read in that
    // order.
    const auto list = reply.arguments().constFirst().value<QDBusArgument>(); // a(so)
    list.beginArray();
    while (!list.atEnd()) {
        Node child;
        QDBusObjectPath path;
        list.beginStructure();
        list >> child.service >> path;
        list.endStructure();
        child.path = path.path();
        children.append(child);
    }
    list.endArray();
    return children;
}

QString nameOf(const QDBusConnection &bus, const Node &node)
{
    const QDBusMessage reply = call(bus, node, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {kAccessible, QStringLiteral("Name")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

// Depth first, from the application's root: its windows, their controls.
std::optional<Node> find(const QDBusConnection &bus, const Node &from, const QString &name)
{
    // Each child's name is compared before its subtree is searched, so the first match in
    // depth-first order wins; the starting node's own name is never compared.
    for (const Node &child : childrenOf(bus, from)) {
        if (nameOf(bus, child) == name)
            return child;
        if (std::optional<Node> found = find(bus, child, name))
            return found;
    }
    return std::nullopt;
}

// The connections the process `pid` holds on the bus; its bridge has one of its own.
QStringList connectionsOf(const QDBusConnection &bus, qint64 pid)
{
    QDBusConnectionInterface *daemon = bus.interface();
    QStringList connections = daemon->registeredServiceNames().value();
    connections.removeIf([daemon, pid](const QString &name) {
        // Names starting with a colon are unique connection names; well-known names are dropped,
        // as are connections of other processes.
        return !name.startsWith(u':') || daemon->servicePid(name).value() != pid;
    });
    return connections;
}

} // namespace

QString AccessibilityBus::start()
{
    if (const QString error = m_bus.start(); !error.isEmpty())
        return error;
    QDBusConnection bus = m_bus.connect(kConnectionName);
    if (!bus.isConnected())
        return QStringLiteral("cannot join the bus at %1").arg(m_bus.address());
    m_launcher = std::make_unique<AccessibilityBusLauncher>(m_bus.address());
    // ExportAllSlots exposes GetAddress, which a bridge calls to learn where the accessibility bus
    // is; here that is this same bus.
    if (!bus.registerService(QStringLiteral("org.a11y.Bus"))
        || !bus.registerObject(QStringLiteral("/org/a11y/bus"), m_launcher.get(),
                               QDBusConnection::ExportAllSlots))
        return QStringLiteral("cannot offer the accessibility bus: %1")
            .arg(bus.lastError().message());
    return {};
}

void AccessibilityBus::setFor(QProcessEnvironment &environment) const
{
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
}

QString AccessibilityBus::pressButton(qint64 pid, const QString &name)
{
    const QDBusConnection bus(kConnectionName);
    std::optional<Node> button;
    // Retries, processing events between tries, until the process has joined the bus and shows a
    // node with that name, or the timeout passes.
    const bool found = QTest::qWaitFor(
        [&] {
            for (const QString &service : connectionsOf(bus, pid)) {
                button
                    = find(bus, {service, QStringLiteral("/org/a11y/atspi/accessible/root")}, name);
                if (button)
                    return true;
            }
            return false;
        },
        kTimeoutMs);
    if (!found)
        return QStringLiteral("no button named %1 on the accessibility bus").arg(name);
    // Action index 0 is the node's first action; the reply's type tells success apart from a
    // failed or timed-out call.
    const QDBusMessage reply = call(bus, *button, QStringLiteral("org.a11y.atspi.Action"),
                                    QStringLiteral("DoAction"), {0});
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QStringLiteral("pressing %1: %2").arg(name, reply.errorMessage());
    return {};
}

} // namespace quenvo::testing
