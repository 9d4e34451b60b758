#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace quenvo::testing {

// A sound server of the test's own: the 96 kHz null sink "nul" of scripts/with-test-services,
// behind a socket in a private temporary directory, so that a test can kill it and start it
// again without disturbing any other server. While it lives, this process's PULSE_SERVER names
// its socket, running or not: the next Pa_Initialize looks there. The destructor stops the
// server, restores the environment and removes the directory, whatever the test did.
class PrivateSoundServer
{
public:
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    // pulseaudio, pactl and parec are on PATH.
    static bool installed();
    // What runs killed before their destructors ran (on a time-out, say) left behind: their
    // servers and directories.
    static void removeAbandoned();

    bool valid() const { return m_directory.isValid(); }
    // Each returns an error message, or an empty string. start() returns once the server answers,
    // kill() once its process is gone (SIGKILL). freeze() stops it where it is (SIGSTOP): its
    // clients stay connected to a server that answers nothing, until thaw() (SIGCONT).
    QString start();
    QString kill();
    QString freeze();
    QString thaw();
    bool running() const { return m_pid > 0; }

    // For the server's own clients (pactl, MonitorRecorder): its socket and a private HOME.
    QProcessEnvironment clientEnvironment() const;
    QString filePath(const QString &name) const { return m_directory.filePath(name); }
    QString log() const;

private:
    QString runtimeDirectory() const { return filePath(QStringLiteral("run")); }
    QString pidFile() const { return filePath(QStringLiteral("run/pulse/pid")); }

    QTemporaryDir m_directory;
    qint64 m_pid = 0;
    std::optional<QByteArray> m_savedServer;
    std::optional<QByteArray> m_savedCookie;
};

} // namespace quenvo::testing
