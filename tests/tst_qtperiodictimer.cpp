/*
 * Tests QtPeriodicTimer, which emits ticked with a due time on a grid of whole periods counted
 * from start. The Recorder stores each due time together with the steady-clock time of its
 * arrival, so the tests can compare the grid with actual delivery. The spy's wait and QTRY run the
 * event loop that delivers the ticks.
 */
#include "platform/QtPeriodicTimer.h"

#include <QSignalSpy>
#include <QTest>

#include <thread>
#include <vector>

using namespace quenvo;
using std::chrono::milliseconds;

class TestQtPeriodicTimer : public QObject
{
    Q_OBJECT

    struct Recorder
    {
        // The lambda captures this, so the Recorder must outlive the timer's emissions, and each
        // test stops the timer while both still exist.
        explicit Recorder(PeriodicTimer &timer)
        {
            QObject::connect(&timer, &PeriodicTimer::ticked, [this](SteadyTime due) {
                dues.push_back(due);
                arrivals.push_back(SteadyClock::now());
            });
        }
        // Index i of dues and of arrivals belongs to the same tick.
        std::vector<SteadyTime> dues;
        std::vector<SteadyTime> arrivals;
    };

private slots:
    // Due times lie on the grid exactly, however late the loop delivers them, and a tick never
    // arrives before its due time.
    void ticksLieOnTheGrid()
    {
        QtPeriodicTimer timer;
        Recorder recorder(timer);
        const SteadyTime before = SteadyClock::now();
        QVERIFY(timer.start(milliseconds(20)));
        const SteadyTime after = SteadyClock::now();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.dues.size() >= 5, 10000);
        timer.stop();

        // The first due time is one period after start, so it must lie between the clock readings
        // taken before and after start.
        QVERIFY(recorder.dues[0] >= before + milliseconds(20));
        QVERIFY(recorder.dues[0] <= after + milliseconds(20));
        for (std::size_t i = 0; i < recorder.dues.size(); ++i) {
            QVERIFY(recorder.arrivals[i] >= recorder.dues[i]);
            if (i > 0)
                QCOMPARE(recorder.dues[i] - recorder.dues[i - 1], milliseconds(20));
        }
    }

    // A loop blocked for several periods gets one tick for the latest grid point, not a burst.
    void blockedLoopGetsOneTick()
    {
        QtPeriodicTimer timer;
        Recorder recorder(timer);
        QVERIFY(timer.start(milliseconds(10)));
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.dues.empty(), 10000);
        const std::size_t before = recorder.dues.size();
        // Sleeping on the test thread blocks the event loop, so no tick can be delivered for 55
        // ms, which is more than five periods.
        std::this_thread::sleep_for(milliseconds(55));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.dues.size() > before, 10000);
        timer.stop();

        // This is the gap between the last due time before the sleep and the first after it. For
        // example, dues of 100 and 160 ms give 60 ms, which is a whole number of periods and at
        // least 50.
        const auto skipped = recorder.dues[before] - recorder.dues[before - 1];
        QVERIFY(skipped >= milliseconds(50));
        QCOMPARE((skipped % milliseconds(10)).count(), 0);
    }

    void stopEndsTheTicks()
    {
        QtPeriodicTimer timer;
        QSignalSpy spy(&timer, &PeriodicTimer::ticked);
        QVERIFY(timer.start(milliseconds(5)));
        QVERIFY(spy.wait(10000));
        timer.stop();
        // The count taken after stop is the baseline. Fifty milliseconds is ten 5 ms periods,
        // enough for several ticks if stop had not ended them.
        const auto count = spy.count();
        QTest::qWait(50);
        QCOMPARE(spy.count(), count);
    }
};

QTEST_GUILESS_MAIN(TestQtPeriodicTimer)
#include "tst_qtperiodictimer.moc"
