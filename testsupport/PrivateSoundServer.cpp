/*
 * Runs a private PulseAudio daemon for tests and points this process's PulseAudio clients at it.
 * The constructor first clears directories left by dead test processes. It then makes a temporary
 * directory holding an owner pid file, a private runtime directory and a HOME, and sets
 * PULSE_SERVER and PULSE_COOKIE to paths inside it. start() launches the daemon in that same
 * environment and takes its pid from the pid file; kill(), freeze() and thaw() signal that pid.
 * The destructor kills whatever still runs and restores both variables.
 */
#include "testsupport/PrivateSoundServer.h"

#include "testsupport/Pactl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <csignal>

namespace quenvo::testing {

namespace {

// Bounds each wait: the daemon's own start, the polling for its first answer, and the wait for a
// killed process to vanish.
constexpr int kProcessTimeoutMs = 10'000;
const QString kDirectoryPrefix = QStringLiteral("quenvo-sound-server-");

// Gone, or a zombie: a daemon is nobody's child once it detached, and where the first process
// does not reap, it stays a zombie that keeps its pid.
bool processGone(qint64 pid)
{
    // Signal 0 only probes for the process. A failure with ESRCH means there is no such process,
    // while any other failure, such as EPERM, counts as still present.
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return errno == ESRCH;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // An unreadable stat file means the process vanished between the two checks.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // lastIndexOf is used because the name in parentheses may itself contain ')'. For "4321
    // (pulseaudio) Z 1 ..." the index lands on 'Z'. Without any ')' the index is 1, and the check
    // below reports the process as present.
    const qsizetype afterName = line.lastIndexOf(')') + 2; // "pid (name) S ..."
    return afterName >= 2 && afterName < line.size()
        && (line.at(afterName) == 'Z' || line.at(afterName) == 'X');
}

// Reads a decimal pid from a file, giving 0 when the file is missing or holds no number; callers
// treat 0 as absent.
qint64 numberIn(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// Restores a saved variable exactly: nullopt unsets it, so a variable that was unset does not come
// back set to an empty value.
void setOrUnset(const char *name, const std::optional<QByteArray> &value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

std::optional<QByteArray> environmentValue(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

} // namespace

// The comma expression runs removeAbandoned() before the temporary directory exists, so the scan
// never sees this object's own directory. The saved values are initialised, in declaration order,
// before the body overwrites those variables.
PrivateSoundServer::PrivateSoundServer()
    : m_directory(
        (removeAbandoned(), QDir::temp().filePath(kDirectoryPrefix + QStringLiteral("XXXXXX")))),
      m_savedServer(environmentValue("PULSE_SERVER")),
      m_savedCookie(environmentValue("PULSE_COOKIE"))
{
    if (!m_directory.isValid())
        return;
    // Records this process as the owner; a later removeAbandoned() deletes the directory only once
    // this pid is gone.
    QFile owner(filePath(QStringLiteral("owner")));
    if (owner.open(QIODevice::WriteOnly))
        owner.write(QByteArray::number(QCoreApplication::applicationPid()));
    for (const QString &name : {QStringLiteral("run"), QStringLiteral("home")}) {
        QDir().mkpath(filePath(name));
        QFile::setPermissions(filePath(name),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QProcessEnvironment client = clientEnvironment();
    // Set even before start(), so clients created while the server is down look only at its
    // socket.
    qputenv("PULSE_SERVER", client.value(QStringLiteral("PULSE_SERVER")).toLocal8Bit());
    // The client library keeps its cookie here rather than in the user's home.
    qputenv("PULSE_COOKIE", client.value(QStringLiteral("PULSE_COOKIE")).toLocal8Bit());
}

PrivateSoundServer::~PrivateSoundServer()
{
    // Continues a frozen server before killing it; the error that thaw() returns when nothing runs
    // is ignored.
    thaw();
    if (running())
        kill(); // nothing of it is kept: its directory goes too
    setOrUnset("PULSE_SERVER", m_savedServer);
    setOrUnset("PULSE_COOKIE", m_savedCookie);
}

void PrivateSoundServer::removeAbandoned()
{
    const QDir temp = QDir::temp();
    for (const QString &name : temp.entryList({kDirectoryPrefix + QLatin1Char('*')}, QDir::Dirs)) {
        const QString directory = temp.filePath(name);
        const qint64 owner = numberIn(directory + QStringLiteral("/owner"));
        // Directories without an owner pid, or whose owner still lives, belong to a running test
        // and are left alone.
        if (owner <= 0 || !processGone(owner))
            continue;
        const qint64 server = numberIn(directory + QStringLiteral("/run/pulse/pid"));
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(server));
        // The recorded pid may have been reused since. It is killed only if its command line names
        // this directory, as the --log-target argument given by start() does.
        if (server > 0 && commandLine.open(QIODevice::ReadOnly)
            && commandLine.readAll().contains(QFile::encodeName(directory)))
            ::kill(static_cast<pid_t>(server), SIGKILL);
        QDir(directory).removeRecursively();
    }
}

bool PrivateSoundServer::installed()
{
    for (const char *program : {"pulseaudio", "pactl", "parec"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return false;
    }
    return true;
}

QProcessEnvironment PrivateSoundServer::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Left in place, these would point clients at paths outside the private directory.
    for (const char *name : {"PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PULSE_CONFIG_PATH"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
    environment.insert(QStringLiteral("HOME"), filePath(QStringLiteral("home")));
    // For a directory /tmp/quenvo-sound-server-AbC123 this gives
    // unix:/tmp/quenvo-sound-server-AbC123/run/pulse/native, beside the pid file that pidFile()
    // names.
    environment.insert(QStringLiteral("PULSE_SERVER"),
                       QStringLiteral("unix:%1/pulse/native").arg(runtimeDirectory()));
    environment.insert(QStringLiteral("PULSE_COOKIE"), filePath(QStringLiteral("cookie")));
    return environment;
}

QString PrivateSoundServer::log() const
{
    QFile file(filePath(QStringLiteral("pulse.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

QString PrivateSoundServer::start()
{
    if (!valid())
        return QStringLiteral("no temporary directory");
    if (running())
        return QStringLiteral("the server runs already");
    QProcess daemon;
    QProcessEnvironment environment = clientEnvironment();
    // The daemon gets the client environment without PULSE_SERVER, so its runtime directory, HOME
    // and cookie all lie in the private directory.
    environment.remove(QStringLiteral("PULSE_SERVER"));
    daemon.setProcessEnvironment(environment);
    // It logs to its file; anything else it says stays out of this process's console.
    daemon.setStandardOutputFile(filePath(QStringLiteral("daemon.out")), QIODevice::Append);
    daemon.setStandardErrorFile(filePath(QStringLiteral("daemon.out")), QIODevice::Append);
    // -n skips the default configuration script, so only the two --load modules run: the null sink
    // "nul" and a unix socket that lets clients connect without authentication.
    // --exit-idle-time=-1 keeps the daemon running while no client is connected.
    daemon.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-D"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
         QStringLiteral("--load=module-null-sink sink_name=nul rate=96000 channels=2 "
                        "norewinds=1"),
         QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1"),
         QStringLiteral("--log-target=file:%1").arg(filePath(QStringLiteral("pulse.log")))});
    // With -D it returns once the daemon has started, or failed to.
    if (!daemon.waitForFinished(kProcessTimeoutMs) || daemon.exitCode() != 0)
        return QStringLiteral("pulseaudio did not start: %1").arg(log());
    QFile pid(pidFile());
    if (!pid.open(QIODevice::ReadOnly))
        return QStringLiteral("pulseaudio left no pid file");
    // Set before the server is known to answer, so running() is true from here and the destructor
    // kills the daemon even when a later step fails.
    m_pid = pid.readAll().trimmed().toLongLong();
    if (m_pid <= 0)
        return QStringLiteral("pulseaudio left no pid");

    QString error;
    // Polls pactl info until it succeeds; error keeps the last failure for the message.
    const bool answers = QTest::qWaitFor(
        [&] {
            error = runPactl(clientEnvironment(), {QStringLiteral("info")});
            return error.isEmpty();
        },
        kProcessTimeoutMs);
    if (!answers)
        return QStringLiteral("pulseaudio does not answer: %1").arg(error);
    return runPactl(clientEnvironment(),
                    {QStringLiteral("set-default-sink"), QStringLiteral("nul")});
}

QString PrivateSoundServer::kill()
{
    if (!running())
        return QStringLiteral("the server is not running");
    // m_pid is cleared before signalling, so running() is false afterwards even when this returns
    // an error.
    const qint64 pid = std::exchange(m_pid, 0);
    // ESRCH means the process was already gone, which counts as success.
    if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0 && errno != ESRCH)
        return QStringLiteral("cannot kill pulseaudio (%1)").arg(pid);
    // processGone() treats a zombie as gone, since the detached daemon may never be reaped.
    if (!QTest::qWaitFor([pid] { return processGone(pid); }, kProcessTimeoutMs))
        return QStringLiteral("pulseaudio (%1) outlived SIGKILL").arg(pid);
    // A killed server leaves its pid file; a new one refuses to start while that pid lives on as
    // a zombie.
    QFile::remove(pidFile());
    return {};
}

QString PrivateSoundServer::freeze()
{
    if (!running())
        return QStringLiteral("the server is not running");
    // A stopped server keeps its m_pid, so running() stays true and kill() and the destructor
    // still reach it.
    if (::kill(static_cast<pid_t>(m_pid), SIGSTOP) != 0)
        return QStringLiteral("cannot stop pulseaudio (%1)").arg(m_pid);
    return {};
}

QString PrivateSoundServer::thaw()
{
    if (!running())
        return QStringLiteral("the server is not running");
    if (::kill(static_cast<pid_t>(m_pid), SIGCONT) != 0)
        return QStringLiteral("cannot continue pulseaudio (%1)").arg(m_pid);
    return {};
}

} // namespace quenvo::testing
