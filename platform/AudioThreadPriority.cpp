#include "platform/AudioThreadPriority.h"
#include "platform/BusQuestion.h"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

#include <sched.h>
#include <sys/resource.h>

namespace quenvo {

namespace {

const QString kService = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString kPath = QStringLiteral("/org/freedesktop/RealtimeKit1");
const QString kInterface = QStringLiteral("org.freedesktop.RealtimeKit1");

const QString kMaxRealtimePriority = QStringLiteral("MaxRealtimePriority");
const QString kRtTimeUSecMax = QStringLiteral("RTTimeUSecMax");
const QString kMinNiceLevel = QStringLiteral("MinNiceLevel");

// Modest: ahead of every ordinary program, well below the sound server's own threads.
constexpr int kRealtimePriority = 10;
// Where real-time scheduling is refused: far ahead of ordinary programs' 0.
constexpr int kNiceLevel = -11;

bool setRealtimeScheduler(pid_t threadId, int priority)
{
    // Children of the program start at ordinary priority again.
    const sched_param parameter {.sched_priority = priority};
    return ::sched_setscheduler(threadId, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameter) == 0;
}

// The real-time priority to ask the scheduler for: kRealtimePriority, or less where this
// process's limit says so. With no limit, or one of 0 that only a privileged process passes,
// the call itself decides.
int schedulerPriority()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
        || limit.rlim_cur == 0)
        return kRealtimePriority;
    return int(std::min<rlim_t>(limit.rlim_cur, kRealtimePriority));
}

// RealtimeKit refuses a process that could hog the processor: its CPU time at real-time
// priority without blocking must be limited, soft and hard, to no more than it allows.
bool limitRealtimeCpuTime(qint64 maxUs)
{
    rlimit limit {};
    if (maxUs <= 0 || ::getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    const auto highest = rlim_t(maxUs);
    limit.rlim_max = std::min(limit.rlim_max, highest);
    limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max);
    return ::setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

// A property read as a whole number; nothing where it is missing or is not one.
std::optional<qint64> number(const QVariantMap &limits, const QString &name)
{
    bool ok = false;
    const qint64 value = limits.value(name).toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

// One thread's question, while RealtimeKit's limits are read.
struct AudioThreadPriority::Request
{
    pid_t threadId = 0;
    QVariantMap limits; // RealtimeKit's properties that answered, by name
    int unanswered = 0; // properties still being read
};

AudioThreadPriority::AudioThreadPriority(const QDBusConnection &systemBus, QObject *parent)
    : AudioThreadPriority(systemBus, setRealtimeScheduler, parent)
{ }

AudioThreadPriority::AudioThreadPriority(const QDBusConnection &systemBus,
                                         RealtimeScheduler scheduler, QObject *parent)
    : QObject(parent), m_systemBus(systemBus), m_scheduler(std::move(scheduler))
{ }

void AudioThreadPriority::raise(pid_t threadId)
{
    const std::array names {kMaxRealtimePriority, kRtTimeUSecMax, kMinNiceLevel};
    auto request = std::make_shared<Request>(Request {threadId, {}, int(names.size())});
    for (const QString &name : names) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << kInterface << name;
        askOnBus(m_systemBus, get, this, [this, request, name](const QDBusPendingCall &answer) {
            const QDBusPendingReply<QDBusVariant> reply = answer;
            if (!reply.isError())
                request->limits.insert(name, reply.value().variant());
            if (--request->unanswered == 0)
                askRealtime(*request);
        });
    }
}

void AudioThreadPriority::askRealtime(const Request &request)
{
    const std::optional<qint64> maxPriority = number(request.limits, kMaxRealtimePriority);
    const std::optional<qint64> maxUs = number(request.limits, kRtTimeUSecMax);
    if (!maxPriority || *maxPriority < 1 || !maxUs || !limitRealtimeCpuTime(*maxUs)) {
        useScheduler(request);
        return;
    }
    QDBusMessage makeRealtime = QDBusMessage::createMethodCall(
        kService, kPath, kInterface, QStringLiteral("MakeThreadRealtime"));
    makeRealtime << qulonglong(request.threadId)
                 << uint(std::min<qint64>(kRealtimePriority, *maxPriority));
    askOnBus(m_systemBus, makeRealtime, this, [this, request](const QDBusPendingCall &answer) {
        if (answer.isError())
            useScheduler(request);
        else
            emit settled(request.threadId, Road::RealtimeKit);
    });
}

void AudioThreadPriority::useScheduler(const Request &request)
{
    if (m_scheduler(request.threadId, schedulerPriority()))
        emit settled(request.threadId, Road::Scheduler);
    else
        askHighPriority(request);
}

void AudioThreadPriority::askHighPriority(const Request &request)
{
    const std::optional<qint64> minNice = number(request.limits, kMinNiceLevel);
    if (!minNice || *minNice >= 0) {
        emit settled(request.threadId, Road::None);
        return;
    }
    QDBusMessage makeHighPriority = QDBusMessage::createMethodCall(
        kService, kPath, kInterface, QStringLiteral("MakeThreadHighPriority"));
    makeHighPriority << qulonglong(request.threadId) << int(std::max<qint64>(kNiceLevel, *minNice));
    askOnBus(m_systemBus, makeHighPriority, this,
             [this, threadId = request.threadId](const QDBusPendingCall &answer) {
                 emit settled(threadId, answer.isError() ? Road::None : Road::HighPriority);
             });
}

} // namespace quenvo
