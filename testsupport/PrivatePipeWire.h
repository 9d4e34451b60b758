#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace quenvo::testing {

// The sound server Debian's desktops run, of the test's own: pipewire, wireplumber and
// pipewire-pulse in a private D-Bus session and runtime directory, with the 48 kHz null sink
// "nul" as the default, reached through pipewire-pulse's socket as a PulseAudio server is. While
// it lives, this process's PULSE_SERVER names that socket, running or not. The destructor stops
// it all, restores the environment and removes the directory.
class PrivatePipeWire
{
public:
    static constexpr int kSinkRateHz = 48000;

    PrivatePipeWire();
    ~PrivatePipeWire();
    PrivatePipeWire(const PrivatePipeWire &) = delete;
    PrivatePipeWire &operator=(const PrivatePipeWire &) = delete;

    // pipewire, wireplumber, pipewire-pulse, dbus-daemon, pactl and parecord are on PATH.
    static bool installed();

    bool valid() const { return m_directory.isValid(); }
    // Each returns an error message, or an empty string. start() starts what is not running and
    // returns once the pulse socket answers with the null sink in place. kill() ends
    // pipewire-pulse (SIGKILL), which is what clients are connected to; freeze() and thaw() stop
    // and continue pipewire itself (SIGSTOP, SIGCONT).
    QString start();
    QString kill();
    QString freeze();
    QString thaw();

    QProcessEnvironment clientEnvironment() const;
    QString filePath(const QString &name) const { return m_directory.filePath(name); }

private:
    QString startDaemon(std::unique_ptr<QProcess> &process, const QString &program);
    QString defaultSink() const;
    void stop(std::unique_ptr<QProcess> &process);

    QTemporaryDir m_directory;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_pipewire;
    std::unique_ptr<QProcess> m_sessionManager;
    std::unique_ptr<QProcess> m_pulse;
    std::optional<QByteArray> m_savedServer;
};

} // namespace quenvo::testing
