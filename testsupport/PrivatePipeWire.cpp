/*
 * Runs a private PipeWire stack under the directories filePath() names: a session dbus-daemon,
 * pipewire, wireplumber and pipewire-pulse, with a null sink "nul" as the default. While this
 * object lives, this process's PULSE_SERVER points at that stack. clientEnvironment() gives every
 * child the same runtime directory, home, bus and server address. start() brings up the missing
 * pieces in order of dependence, waiting on their sockets or on pactl answering. kill(), freeze()
 * and thaw() signal pipewire-pulse or pipewire directly.
 */
#include "testsupport/PrivatePipeWire.h"

#include "testsupport/Pactl.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

namespace quenvo::testing {

namespace {

constexpr int kProcessTimeoutMs = 10'000;

// Tells an unset variable from an empty one, so the destructor can restore exactly what was there.
std::optional<QByteArray> environmentValue(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

// False for a process never started, one already reset, one that is no longer running, or a signal
// the system refuses.
bool signal(const std::unique_ptr<QProcess> &process, int number)
{
    return process && process->state() == QProcess::Running
        && ::kill(static_cast<pid_t>(process->processId()), number) == 0;
}

} // namespace

// The outer PULSE_SERVER is saved before the constructor points this process's own at the private
// server.
PrivatePipeWire::PrivatePipeWire() : m_savedServer(environmentValue("PULSE_SERVER"))
{
    if (!valid())
        return;
    // Both directories are made owner-only, run holding the sockets and home serving as every
    // child's HOME.
    for (const QString &name : {QStringLiteral("run"), QStringLiteral("home")}) {
        QDir().mkpath(filePath(name));
        QFile::setPermissions(filePath(name),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Clients inside this process itself reach the private server too, not only children given
    // clientEnvironment().
    qputenv("PULSE_SERVER",
            clientEnvironment().value(QStringLiteral("PULSE_SERVER")).toLocal8Bit());
}

PrivatePipeWire::~PrivatePipeWire()
{
    // Thawed first: a stopped pipewire would not act on SIGTERM, so stopping it would wait out the
    // timeout and end in a kill.
    thaw();
    // Stopped in reverse order of starting: pipewire-pulse first, the bus last.
    stop(m_pulse);
    stop(m_sessionManager);
    stop(m_pipewire);
    stop(m_bus);
    if (m_savedServer)
        qputenv("PULSE_SERVER", *m_savedServer);
    else
        qunsetenv("PULSE_SERVER");
}

bool PrivatePipeWire::installed()
{
    // The stack counts as not installed if any one of these programs is missing from PATH.
    for (const char *program :
         {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon", "pactl", "parecord"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return false;
    }
    return true;
}

QProcessEnvironment PrivatePipeWire::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString runtime = filePath(QStringLiteral("run"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=%1/bus").arg(runtime));
    environment.insert(QStringLiteral("PULSE_SERVER"),
                       QStringLiteral("unix:%1/pulse/native").arg(runtime));
    // Removed, so no cookie from the outer environment reaches the private server's clients.
    environment.remove(QStringLiteral("PULSE_COOKIE"));
    return environment;
}

QString PrivatePipeWire::start()
{
    if (!valid())
        return QStringLiteral("no temporary directory");
    const QString runtime = filePath(QStringLiteral("run"));
    // Each piece starts only when it is absent. After kill(), another start() brings back just
    // pipewire-pulse and its null sink.
    if (!m_bus) {
        m_bus = std::make_unique<QProcess>();
        m_bus->setProcessEnvironment(clientEnvironment());
        m_bus->setStandardOutputFile(QProcess::nullDevice());
        m_bus->setStandardErrorFile(filePath(QStringLiteral("dbus.log")));
        m_bus->start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--address=unix:path=%1/bus").arg(runtime)});
        // The bus is ready once its socket file exists in the runtime directory.
        if (!QTest::qWaitFor([&] { return QFile::exists(runtime + QStringLiteral("/bus")); },
                             kProcessTimeoutMs))
            return QStringLiteral("dbus-daemon did not start");
    }
    if (!m_pipewire) {
        if (const QString error = startDaemon(m_pipewire, QStringLiteral("pipewire"));
            !error.isEmpty())
            return error;
        // pipewire is ready once its socket pipewire-0 appears.
        if (!QTest::qWaitFor([&] { return QFile::exists(runtime + QStringLiteral("/pipewire-0")); },
                             kProcessTimeoutMs))
            return QStringLiteral("pipewire did not start");
    }
    // wireplumber is not waited for here. Its readiness shows later, when set-default-sink is
    // accepted.
    if (!m_sessionManager) {
        if (const QString error = startDaemon(m_sessionManager, QStringLiteral("wireplumber"));
            !error.isEmpty())
            return error;
    }
    // If pipewire-pulse already runs, start() refuses and leaves everything as it is.
    if (m_pulse)
        return QStringLiteral("the server runs already");
    if (const QString error = startDaemon(m_pulse, QStringLiteral("pipewire-pulse"));
        !error.isEmpty())
        return error;
    QString error;
    // pactl info is retried until it succeeds, and the last failure is kept for the message.
    if (!QTest::qWaitFor(
            [&] {
                error = runPactl(clientEnvironment(), {QStringLiteral("info")});
                return error.isEmpty();
            },
            kProcessTimeoutMs))
        return QStringLiteral("pipewire-pulse does not answer: %1").arg(error);
    // The null sink belongs to pipewire-pulse: a new one needs it again.
    if (const QString loaded
        = runPactl(clientEnvironment(),
                   {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                    QStringLiteral("sink_name=nul"), QStringLiteral("rate=%1").arg(kSinkRateHz),
                    QStringLiteral("channels=2")});
        !loaded.isEmpty())
        return loaded;
    // The default is kept by the session manager, which refuses it ("Not supported") until it
    // has settled after its start: ask until it is taken.
    if (!QTest::qWaitFor(
            [&] {
                // Both steps must succeed: pactl must exit cleanly, and get-default-sink must then
                // report nul.
                error = runPactl(clientEnvironment(),
                                 {QStringLiteral("set-default-sink"), QStringLiteral("nul")});
                return error.isEmpty() && defaultSink() == QStringLiteral("nul");
            },
            kProcessTimeoutMs))
        return error.isEmpty() ? QStringLiteral("the null sink did not become the default") : error;
    return {};
}

QString PrivatePipeWire::defaultSink() const
{
    QString name;
    // A pactl error is ignored and gives an empty name, which start() treats as nul not yet being
    // the default.
    runPactl(clientEnvironment(), {QStringLiteral("get-default-sink")}, &name);
    return name;
}
QString PrivatePipeWire::kill()
{
    // SIGKILL cannot be caught, so pipewire-pulse gets no chance to shut down.
    if (!signal(m_pulse, SIGKILL))
        return QStringLiteral("pipewire-pulse is not running");
    m_pulse->waitForFinished(kProcessTimeoutMs);
    // Reset, so the next start() launches a new pipewire-pulse and loads the null sink into it
    // again.
    m_pulse.reset();
    return {};
}

QString PrivatePipeWire::freeze()
{
    // SIGSTOP halts pipewire without ending it, so it does no work until thaw() sends SIGCONT.
    return signal(m_pipewire, SIGSTOP) ? QString() : QStringLiteral("pipewire is not running");
}

QString PrivatePipeWire::thaw()
{
    return signal(m_pipewire, SIGCONT) ? QString() : QStringLiteral("pipewire is not running");
}

// Its output goes to a log of its own, out of this process's console.
QString PrivatePipeWire::startDaemon(std::unique_ptr<QProcess> &process, const QString &program)
{
    process = std::make_unique<QProcess>();
    process->setProcessEnvironment(clientEnvironment());
    // Output and errors both append to one log per program, so a restart keeps earlier output.
    process->setStandardOutputFile(filePath(program + QStringLiteral(".log")), QIODevice::Append);
    process->setStandardErrorFile(filePath(program + QStringLiteral(".log")), QIODevice::Append);
    process->start(program, {});
    if (!process->waitForStarted(kProcessTimeoutMs))
        return QStringLiteral("%1 did not start: %2").arg(program, process->errorString());
    return {};
}

void PrivatePipeWire::stop(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    // terminate comes first, then kill after ten seconds, and the process is reaped before its
    // QProcess is destroyed.
    process->terminate();
    if (!process->waitForFinished(kProcessTimeoutMs)) {
        process->kill();
        process->waitForFinished(kProcessTimeoutMs);
    }
    process.reset();
}

} // namespace quenvo::testing
