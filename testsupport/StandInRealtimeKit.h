#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>

#include <sys/resource.h>

namespace quenvo::testing {

// RealtimeKit as far as a program raising its audio thread sees it: its limits as properties, and
// the two requests, each noted with the caller's real-time CPU limit at that moment and granted
// or refused as told. Nothing is done to the thread.
class StandInRealtimeKit : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.RealtimeKit1")
    Q_PROPERTY(int MaxRealtimePriority MEMBER maxRealtimePriority)
    Q_PROPERTY(qlonglong RTTimeUSecMax MEMBER rtTimeUSecMax)
    Q_PROPERTY(int MinNiceLevel MEMBER minNiceLevel)

public:
    // Takes RealtimeKit's name and path on `bus`, its properties readable or not; false when
    // either is taken.
    bool registerOn(QDBusConnection bus, bool withProperties = true);

    struct Request
    {
        qulonglong threadId = 0;
        int priority = 0; // real-time priority, or nice level
        rlimit realtimeCpuUs {}; // the process's RLIMIT_RTTIME when asked
    };

    int maxRealtimePriority = 20;
    qlonglong rtTimeUSecMax = 200'000;
    int minNiceLevel = -15;
    bool refuseRealtime = false;
    bool refuseHighPriority = false;
    QList<Request> realtimeRequests;
    QList<Request> highPriorityRequests;

public slots:
    void MakeThreadRealtime(qulonglong thread, uint priority);
    void MakeThreadHighPriority(qulonglong thread, int priority);

private:
    void note(QList<Request> &requests, qulonglong thread, int priority, bool refuse);
};

} // namespace quenvo::testing
