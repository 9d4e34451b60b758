#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <sys/types.h>

namespace quenvo {

// Asks for the audio thread to run ahead of ordinary programs, the way desktop audio does:
// real-time scheduling from RealtimeKit on the system bus; else straight from the scheduler where
// this process may (root, or a real-time priority limit); else a raised nice level from
// RealtimeKit; else nothing. Lives on the UI thread; every question to the bus is asynchronous.
// A desktop without any of these is normal, so nothing is ever printed.
class AudioThreadPriority final : public QObject
{
    Q_OBJECT

public:
    // How the thread's priority was raised, if at all.
    enum class Road { RealtimeKit, Scheduler, HighPriority, None };
    Q_ENUM(Road)

    // Puts a thread of this process under real-time scheduling at a priority; false where refused.
    using RealtimeScheduler = std::function<bool(pid_t threadId, int priority)>;

    explicit AudioThreadPriority(const QDBusConnection &systemBus, QObject *parent = nullptr);
    AudioThreadPriority(const QDBusConnection &systemBus, RealtimeScheduler scheduler,
                        QObject *parent = nullptr);

    // Starts asking for `threadId` (a Linux thread id of this process); settled() tells the end.
    void raise(pid_t threadId);

signals:
    void settled(pid_t threadId, quenvo::AudioThreadPriority::Road road);

private:
    struct Request;

    void askRealtime(const Request &request);
    void useScheduler(const Request &request);
    void askHighPriority(const Request &request);

    QDBusConnection m_systemBus;
    RealtimeScheduler m_scheduler;
};

} // namespace quenvo
