#include "fakes/FakePeriodicTimer.h"
#include "core/TickTimer.h"

#include <QTest>

#include <vector>

using namespace quenvo;
using std::chrono::milliseconds;

namespace {
SteadyTime at(int ms)
{
    return SteadyTime {} + milliseconds(ms);
}
} // namespace

class TestTickTimer : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        Fixture()
        {
            timer.attach([this](SteadyTime due) { ticks.push_back(due); });
        }
        FakePeriodicTimer platform;
        TickTimer timer {platform};
        std::vector<SteadyTime> ticks;
    };

private slots:
    void startsOffWithOneSecond()
    {
        Fixture f;
        QVERIFY(!f.timer.enabled());
        QCOMPARE(f.timer.intervalMs(), 1000u);
        QVERIFY(!f.platform.running);
        f.timer.setEnabled(true);
        QVERIFY(f.platform.running);
        QCOMPARE(f.platform.interval, milliseconds(1000));
    }

    // Only a change starts a fresh period; the same value leaves the running one alone.
    void freshPeriodOnlyOnChange_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<uint>("interval");
        QTest::addColumn<int>("freshPeriods");
        QTest::newRow("same interval again") << true << 300u << 0;
        QTest::newRow("new interval") << true << 400u << 1;
        QTest::newRow("switched off") << false << 300u << 0;
    }

    void freshPeriodOnlyOnChange()
    {
        QFETCH(bool, enable);
        QFETCH(uint, interval);
        QFETCH(int, freshPeriods);
        Fixture f;
        f.timer.setInterval(300);
        f.timer.setEnabled(true);
        const int startsBefore = f.platform.starts;
        f.timer.setEnabled(enable);
        f.timer.setInterval(interval);
        QCOMPARE(f.platform.starts - startsBefore, freshPeriods);
        QCOMPARE(f.platform.running, enable);
    }

    void zeroIntervalGivesNoTicks()
    {
        Fixture f;
        f.timer.setInterval(0);
        f.timer.setEnabled(true);
        QVERIFY(f.timer.enabled());
        QVERIFY(!f.platform.running);
        f.platform.fire(at(1));
        QVERIFY(f.ticks.empty());
    }

    void intervalBeyondThePlatformIsClamped()
    {
        Fixture f;
        f.timer.setEnabled(true);
        f.timer.setInterval(0xFFFF'FFFFu); // -1 typed as an interval
        QCOMPARE(f.timer.intervalMs(), 0xFFFF'FFFFu);
        QCOMPARE(f.platform.interval, f.platform.max);
    }

    void noTimerAvailable()
    {
        Fixture f;
        f.platform.available = false;
        QVERIFY_THROWS_EXCEPTION(TimerUnavailable, f.timer.setEnabled(true));
        QVERIFY(f.timer.enabled()); // stored before the failure
        try {
            f.timer.setInterval(500);
            QFAIL("a new interval while on needs a timer");
        } catch (const TimerUnavailable &error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Not enough timers available"));
        }
        QCOMPARE(f.timer.intervalMs(), 500u);
        f.timer.setEnabled(false); // never fails
        f.timer.setInterval(600); // off: nothing to start
    }

    // Ticks that fall due while one is handled merge into one, delivered when it is finished,
    // carrying the latest due time.
    void ticksMergeWhileOneIsHandled()
    {
        Fixture f;
        f.timer.setEnabled(true);
        f.platform.fire(at(300));
        f.platform.fire(at(600));
        f.platform.fire(at(900));
        QCOMPARE(f.ticks, std::vector<SteadyTime> {at(300)});
        f.timer.finishTick();
        QCOMPARE(f.ticks, (std::vector<SteadyTime> {at(300), at(900)}));
        f.timer.finishTick();
        QCOMPARE(f.ticks.size(), std::size_t(2));
        f.platform.fire(at(1200));
        QCOMPARE(f.ticks.back(), at(1200));
    }

    void switchingOffDropsTheMergedTick()
    {
        Fixture f;
        f.timer.setEnabled(true);
        f.platform.fire(at(300));
        f.platform.fire(at(600));
        f.timer.setEnabled(false);
        f.timer.finishTick();
        QCOMPARE(f.ticks.size(), std::size_t(1));
        // Lit again while nothing is handled: the next tick comes through.
        f.timer.setEnabled(true);
        f.platform.fire(at(900));
        QCOMPARE(f.ticks.back(), at(900));
    }
};

QTEST_GUILESS_MAIN(TestTickTimer)
#include "tst_ticktimer.moc"
