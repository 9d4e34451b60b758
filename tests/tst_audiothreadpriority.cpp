#include "platform/AudioThreadPriority.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/StandInRealtimeKit.h"
#include "testsupport/StderrCapture.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace quenvo;
using namespace quenvo::testing;

using Road = AudioThreadPriority::Road;

namespace {

// A real thread of this process, waiting to be let go, whose Linux thread id is known.
class ParkedThread
{
public:
    ParkedThread()
        : m_thread([this] {
              m_id.set_value(::gettid());
              m_released.get_future().wait();
          })
    { }
    ~ParkedThread()
    {
        m_released.set_value();
        m_thread.join();
    }
    ParkedThread(const ParkedThread &) = delete;
    ParkedThread &operator=(const ParkedThread &) = delete;

    pid_t id() { return m_idFuture.get(); }
    std::thread::native_handle_type handle() { return m_thread.native_handle(); }

private:
    std::promise<pid_t> m_id;
    std::shared_future<pid_t> m_idFuture = m_id.get_future().share();
    std::promise<void> m_released;
    std::thread m_thread; // last: it uses the promises above
};

struct SchedulerCall
{
    pid_t threadId;
    int priority;
};

// Where RealtimeKit is asked.
enum class Bus {
    RealtimeKit, // a bus with a stand-in RealtimeKit on it
    RealtimeKitWithoutLimits, // the same, its properties not readable
    NoRealtimeKit, // a bus with no one on it
    NoBus, // a connection to a bus that is not there
};

// A system bus of the test's own, as a case wants it.
class SystemBus
{
public:
    SystemBus() = default;
    // The answers' watchers, deleted later, go before their connection does.
    ~SystemBus()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QDBusConnection::disconnectFromBus(kNoBus);
    }
    SystemBus(const SystemBus &) = delete;
    SystemBus &operator=(const SystemBus &) = delete;

    // An error message, or an empty string once the bus is there as `kind` says.
    QString start(Bus kind)
    {
        if (kind == Bus::NoBus) {
            m_connection = QDBusConnection::connectToBus(
                QStringLiteral("unix:path=") + m_directory.filePath(QStringLiteral("no-bus")),
                kNoBus);
            return {};
        }
        if (QString error = m_bus.start(); !error.isEmpty())
            return error;
        if (kind != Bus::NoRealtimeKit
            && !standIn.registerOn(m_bus.connect(QStringLiteral("rtkit")),
                                   kind == Bus::RealtimeKit))
            return QStringLiteral("RealtimeKit's name or path is taken");
        m_connection = m_bus.connect(QStringLiteral("system"));
        return {};
    }

    QDBusConnection connection() const { return m_connection; }
    // Once finished, everything sent to the stand-in so far has been answered.
    QDBusPendingCall roundTrip() const
    {
        return PrivateBus::roundTrip(m_connection, QStringLiteral("org.freedesktop.RealtimeKit1"));
    }

    StandInRealtimeKit standIn;

private:
    static inline const QString kNoBus = QStringLiteral("no-system-bus");
    QTemporaryDir m_directory;
    PrivateBus m_bus;
    QDBusConnection m_connection {QString()};
};

} // namespace

Q_DECLARE_METATYPE(Bus)

// The priority asked for a real thread of the test, of a stand-in RealtimeKit on a bus of the
// test's own. The scheduler is a stand-in too, except where said.
class TestAudioThreadPriority : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        // Where this process may raise its real-time CPU limit again, each case starts without
        // one. Elsewhere it only gets lower: the first case lowers it from none, the short
        // limit's case from the usual one.
        const rlimit unlimited {RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_RTTIME, &unlimited);
    }

    // The roads in order: RealtimeKit's real-time priority, the scheduler, RealtimeKit's nice
    // level, nothing. A refusal, a missing daemon or bus, or unreadable limits lead to the next
    // road; a request stays within RealtimeKit's limits, and a real-time one comes only after
    // the process's real-time CPU limit is set within them. Whatever happens, nothing is printed.
    void takesTheFirstRoadThatOpens_data()
    {
        QTest::addColumn<Bus>("bus");
        QTest::addColumn<int>("maxRealtimePriority");
        QTest::addColumn<qlonglong>("rtTimeUSecMax");
        QTest::addColumn<int>("minNiceLevel");
        QTest::addColumn<bool>("refusesRealtime");
        QTest::addColumn<bool>("schedulerGrants");
        QTest::addColumn<bool>("refusesHighPriority");
        QTest::addColumn<Road>("road");
        QTest::addColumn<int>("realtimePriority"); // asked of RealtimeKit; 0: not asked
        QTest::addColumn<bool>("schedulerAsked");
        QTest::addColumn<int>("niceLevel"); // asked of RealtimeKit; 0: not asked

        const auto row = [](const char *name, Bus bus, int maxRealtimePriority,
                            qlonglong rtTimeUSecMax, int minNiceLevel, bool refusesRealtime,
                            bool schedulerGrants, bool refusesHighPriority, Road road,
                            int realtimePriority, bool schedulerAsked, int niceLevel) {
            QTest::newRow(name) << bus << maxRealtimePriority << rtTimeUSecMax << minNiceLevel
                                << refusesRealtime << schedulerGrants << refusesHighPriority << road
                                << realtimePriority << schedulerAsked << niceLevel;
        };
        constexpr qlonglong usual = 200'000;
        constexpr Bus kit = Bus::RealtimeKit;
        row("RealtimeKit grants", kit, 20, usual, -15, false, true, false, Road::RealtimeKit, 10,
            false, 0);
        row("RealtimeKit grants up to its highest priority", kit, 3, usual, -15, false, true, false,
            Road::RealtimeKit, 3, false, 0);
        row("RealtimeKit grants within a short CPU limit", kit, 20, 50'000, -15, false, true, false,
            Road::RealtimeKit, 10, false, 0);
        row("RealtimeKit refuses, the scheduler grants", kit, 20, usual, -15, true, true, false,
            Road::Scheduler, 10, true, 0);
        row("RealtimeKit refuses, so does the scheduler, a nice level granted", kit, 20, usual, -15,
            true, false, false, Road::HighPriority, 10, true, -11);
        row("a nice level no lower than RealtimeKit allows", kit, 20, usual, -5, true, false, false,
            Road::HighPriority, 10, true, -5);
        row("everything refuses", kit, 20, usual, -15, true, false, true, Road::None, 10, true,
            -11);
        row("RealtimeKit allows no real-time priority", kit, 0, usual, -15, false, false, false,
            Road::HighPriority, 0, true, -11);
        row("RealtimeKit allows no CPU time at real-time priority", kit, 20, 0, -15, false, false,
            false, Road::HighPriority, 0, true, -11);
        row("RealtimeKit allows no raised nice level", kit, 20, usual, 0, true, false, false,
            Road::None, 10, true, 0);
        row("RealtimeKit's limits unreadable, the scheduler grants", Bus::RealtimeKitWithoutLimits,
            20, usual, -15, false, true, false, Road::Scheduler, 0, true, 0);
        row("RealtimeKit's limits unreadable, the scheduler refuses", Bus::RealtimeKitWithoutLimits,
            20, usual, -15, false, false, false, Road::None, 0, true, 0);
        row("no RealtimeKit, the scheduler grants", Bus::NoRealtimeKit, 20, usual, -15, false, true,
            false, Road::Scheduler, 0, true, 0);
        row("no RealtimeKit, the scheduler refuses", Bus::NoRealtimeKit, 20, usual, -15, false,
            false, false, Road::None, 0, true, 0);
        row("no bus, the scheduler grants", Bus::NoBus, 20, usual, -15, false, true, false,
            Road::Scheduler, 0, true, 0);
        row("no bus, the scheduler refuses", Bus::NoBus, 20, usual, -15, false, false, false,
            Road::None, 0, true, 0);
    }

    void takesTheFirstRoadThatOpens()
    {
        QFETCH(Bus, bus);
        QFETCH(int, maxRealtimePriority);
        QFETCH(qlonglong, rtTimeUSecMax);
        QFETCH(int, minNiceLevel);
        QFETCH(bool, refusesRealtime);
        QFETCH(bool, schedulerGrants);
        QFETCH(bool, refusesHighPriority);
        QFETCH(Road, road);
        QFETCH(int, realtimePriority);
        QFETCH(bool, schedulerAsked);
        QFETCH(int, niceLevel);

        SystemBus systemBus;
        StandInRealtimeKit &standIn = systemBus.standIn;
        standIn.maxRealtimePriority = maxRealtimePriority;
        standIn.rtTimeUSecMax = rtTimeUSecMax;
        standIn.minNiceLevel = minNiceLevel;
        standIn.refuseRealtime = refusesRealtime;
        standIn.refuseHighPriority = refusesHighPriority;
        const QString error = systemBus.start(bus);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QList<SchedulerCall> schedulerCalls;
        AudioThreadPriority priority(systemBus.connection(), [&](pid_t threadId, int asked) {
            schedulerCalls << SchedulerCall {threadId, asked};
            return schedulerGrants;
        });
        QSignalSpy settled(&priority, &AudioThreadPriority::settled);
        ParkedThread thread;
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        StderrCapture console(directory.filePath(QStringLiteral("stderr.txt")));
        QVERIFY(console.valid());

        priority.raise(thread.id());
        QTRY_COMPARE(settled.size(), 1);
        QCOMPARE(settled.at(0).at(0).value<pid_t>(), thread.id());
        QCOMPARE(settled.at(0).at(1).value<Road>(), road);

        QCOMPARE(standIn.realtimeRequests.size(), realtimePriority == 0 ? 0 : 1);
        for (const StandInRealtimeKit::Request &request : std::as_const(standIn.realtimeRequests)) {
            QCOMPARE(request.threadId, qulonglong(thread.id()));
            QCOMPARE(request.priority, realtimePriority);
            QVERIFY(request.realtimeCpuUs.rlim_cur <= rlim_t(rtTimeUSecMax));
            QVERIFY(request.realtimeCpuUs.rlim_max <= rlim_t(rtTimeUSecMax));
        }
        QCOMPARE(schedulerCalls.size(), schedulerAsked ? 1 : 0);
        rlimit priorityLimit {};
        QCOMPARE(::getrlimit(RLIMIT_RTPRIO, &priorityLimit), 0);
        for (const SchedulerCall &call : std::as_const(schedulerCalls)) {
            QCOMPARE(call.threadId, thread.id());
            QVERIFY(call.priority >= 1 && call.priority <= 10);
            QVERIFY(priorityLimit.rlim_cur == 0 || rlim_t(call.priority) <= priorityLimit.rlim_cur);
        }
        QCOMPARE(standIn.highPriorityRequests.size(), niceLevel == 0 ? 0 : 1);
        for (const StandInRealtimeKit::Request &request :
             std::as_const(standIn.highPriorityRequests)) {
            QCOMPARE(request.threadId, qulonglong(thread.id()));
            QCOMPARE(request.priority, niceLevel);
        }
        QCOMPARE(console.written(), QByteArray());
    }

    // RealtimeKit refuses and the kernel's own scheduler is asked for real: the thread runs at
    // real-time priority exactly when this process may give it (as root it may), and otherwise
    // stays as it was while the nice level is asked of RealtimeKit.
    void theSchedulerRaisesTheThreadWhereAllowed()
    {
        SystemBus systemBus;
        systemBus.standIn.refuseRealtime = true;
        const QString error = systemBus.start(Bus::RealtimeKit);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        AudioThreadPriority priority(systemBus.connection());
        QSignalSpy settled(&priority, &AudioThreadPriority::settled);

        // Whether real-time priority is allowed here, asked another way on a thread of its own.
        ParkedThread probe;
        const sched_param lowest {.sched_priority = 1};
        const bool allowed = ::pthread_setschedparam(probe.handle(), SCHED_FIFO, &lowest) == 0;

        ParkedThread thread;
        priority.raise(thread.id());
        QTRY_COMPARE(settled.size(), 1);
        QCOMPARE(settled.at(0).at(1).value<Road>(), allowed ? Road::Scheduler : Road::HighPriority);
        QCOMPARE(::sched_getscheduler(thread.id()),
                 allowed ? SCHED_FIFO | SCHED_RESET_ON_FORK : SCHED_OTHER);
        sched_param parameter {};
        QCOMPARE(::sched_getparam(thread.id(), &parameter), 0);
        QVERIFY(allowed ? parameter.sched_priority >= 1 && parameter.sched_priority <= 10
                        : parameter.sched_priority == 0);
    }

    // The window may close while RealtimeKit's limits are being read: the answers that come after
    // are dropped, and nothing more is asked.
    void goneBeforeTheAnswers()
    {
        SystemBus systemBus;
        const QString error = systemBus.start(Bus::RealtimeKit);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        ParkedThread thread;
        {
            AudioThreadPriority priority(systemBus.connection(), [](pid_t, int) { return false; });
            priority.raise(thread.id());
        }
        // The first brings RealtimeKit's answers back; the second, anything sent on them.
        for (int i = 0; i < 2; ++i) {
            const QDBusPendingCall roundTrip = systemBus.roundTrip();
            QTRY_VERIFY(roundTrip.isFinished());
            QVERIFY(!roundTrip.isError());
        }
        QVERIFY(systemBus.standIn.realtimeRequests.isEmpty());
        QVERIFY(systemBus.standIn.highPriorityRequests.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAudioThreadPriority)
#include "tst_audiothreadpriority.moc"
