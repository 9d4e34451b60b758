/*
 * Runs a dbus-daemon of the test's own, from a configuration written into a temporary directory,
 * and reads the daemon's address from its stdout. It then opens named connections to it, each
 * exporting a barrier object. roundTrip() calls a barrier's Pass slot and returns the pending
 * reply. start() must succeed before connect(), which uses the address start() read.
 */
#include "testsupport/PrivateBus.h"

#include <QDBusMessage>
#include <QFile>

namespace quenvo::testing {

// Answers on the thread its connection hands calls to, after whatever came before.
class BusBarrier : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quenvo.test.Barrier")

public slots:
    // Does nothing: only the reply matters, and it comes once the receiving thread has reached
    // this call.
    void Pass() { }
};

namespace {

constexpr int kProcessTimeoutMs = 10'000;

// A session bus that lets anyone own any name and activates nothing.
QByteArray configuration(const QString &socket)
{
    // The bus listens on a socket inside the temporary directory and authenticates by EXTERNAL.
    // Its default policy allows sending to any destination, eavesdropping and owning any name.
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)"
        + QFile::encodeName(socket) + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

constexpr char kBarrierPath[] = "/org/quenvo/test/Barrier";

} // namespace

PrivateBus::~PrivateBus()
{
    // The connections are dropped before the daemon is stopped, so none is left attached to a dead
    // bus.
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // The daemon is killed only if it has not ended within ten seconds of terminate; the
        // killed daemon is not waited for.
        if (!m_daemon.waitForFinished(kProcessTimeoutMs))
            m_daemon.kill();
    }
}

QString PrivateBus::start()
{
    if (!m_directory.isValid())
        return QStringLiteral("no temporary directory for the bus");
    const QString configPath = m_directory.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)
        || config.write(configuration(m_directory.filePath(QStringLiteral("bus")))) < 0)
        return QStringLiteral("cannot write %1").arg(configPath);
    config.close();
    // It says on stderr that it may not raise its file limit, as anyone but root.
    m_daemon.setStandardErrorFile(m_directory.filePath(QStringLiteral("daemon.log")));
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(kProcessTimeoutMs))
        return QStringLiteral("dbus-daemon does not start (scripts/setup test installs it): ")
            + m_daemon.errorString();
    // --print-address=1 writes the address as one line on stdout. Each read waits up to ten
    // seconds for it.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(kProcessTimeoutMs))
            return QStringLiteral("dbus-daemon gives no address");
    }
    m_address = QString::fromLocal8Bit(m_daemon.readLine().trimmed());
    return {};
}

QDBusConnection PrivateBus::connect(const QString &name)
{
    // The name is recorded even if connecting fails, so the destructor disconnects it either way.
    m_connections << name;
    QDBusConnection connection = QDBusConnection::connectToBus(m_address, name);
    // Each connection gets its own barrier. m_barriers keeps it alive as long as this object,
    // because registerObject does not take ownership.
    connection.registerObject(QString::fromLatin1(kBarrierPath),
                              m_barriers.emplace_back(std::make_unique<BusBarrier>()).get(),
                              QDBusConnection::ExportAllSlots);
    return connection;
}

QDBusPendingCall PrivateBus::roundTrip(const QDBusConnection &from, const QString &service)
{
    // Asynchronous: the caller waits on the returned pending call for the reply.
    return from.asyncCall(QDBusMessage::createMethodCall(service, QString::fromLatin1(kBarrierPath),
                                                         QStringLiteral("org.quenvo.test.Barrier"),
                                                         QStringLiteral("Pass")));
}

} // namespace quenvo::testing

#include "PrivateBus.moc"
