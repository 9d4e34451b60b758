#pragma once

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace quenvo::testing {

// A D-Bus daemon of a test's own: nothing is activated on it, so a name is there only while a
// test holds it. Stopped, with this process's connections to it, when this object goes.
class PrivateBus
{
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // An error message, or an empty string once the daemon takes connections.
    QString start();
    QString address() const { return m_address; }
    // A connection of this process of its own, under a name no other connection has.
    QDBusConnection connect(const QString &name);

    // A round trip from `from` to `service`, owned by a connection made here: once it is
    // finished, everything `from` sent there before has been handled on the receiving thread.
    static QDBusPendingCall roundTrip(const QDBusConnection &from, const QString &service);

private:
    QTemporaryDir m_directory;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
    std::vector<std::unique_ptr<QObject>> m_barriers; // one on each connection made here
};

} // namespace quenvo::testing
