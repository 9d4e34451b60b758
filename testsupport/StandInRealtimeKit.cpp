/*
 * Both requests go through note, which records the thread, the priority and the process's
 * RLIMIT_RTTIME at the call, then answers AccessDenied when its refuse flag is set. Without
 * withProperties only the two methods are exported.
 */
#include "testsupport/StandInRealtimeKit.h"

#include <QDBusError>

namespace quenvo::testing {

bool StandInRealtimeKit::registerOn(QDBusConnection bus, bool withProperties)
{
    const QDBusConnection::RegisterOptions options = withProperties
        ? QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
        : QDBusConnection::ExportAllSlots;
    return bus.registerObject(QStringLiteral("/org/freedesktop/RealtimeKit1"), this, options)
        && bus.registerService(QStringLiteral("org.freedesktop.RealtimeKit1"));
}

void StandInRealtimeKit::MakeThreadRealtime(qulonglong thread, uint priority)
{
    // The unsigned priority becomes an int so both lists share one Request type.
    note(realtimeRequests, thread, int(priority), refuseRealtime);
}

void StandInRealtimeKit::MakeThreadHighPriority(qulonglong thread, int priority)
{
    note(highPriorityRequests, thread, priority, refuseHighPriority);
}

void StandInRealtimeKit::note(QList<Request> &requests, qulonglong thread, int priority,
                              bool refuse)
{
    Request &request = requests.emplaceBack(Request {thread, priority, {}});
    ::getrlimit(RLIMIT_RTTIME, &request.realtimeCpuUs);
    // sendErrorReply answers the D-Bus call in progress, so note belongs inside the slots only.
    if (refuse)
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("refused"));
}

} // namespace quenvo::testing
