/*
 * Checks a timer that keeps a period on a clock it is given, rather than running one. Enabling it
 * or changing its interval starts a new period at the given time, and firstTickAfter places ticks
 * on that period's grid. Both setters report whether anything changed. An interval of zero leaves
 * the timer enabled but not ticking.
 */
#include "tone/TickTimer.h"

#include <QTest>

using namespace quenvo;
using std::chrono::milliseconds;

namespace {
// An hour past the clock's zero, so at(-5000) still lies after that zero.
const SteadyTime t0 = SteadyTime {} + std::chrono::hours(1);
SteadyTime at(int ms)
{
    return t0 + milliseconds(ms);
}
} // namespace

class TestTickTimer : public QObject
{
    Q_OBJECT

private slots:
    void startsOffWithOneSecond()
    {
        TickTimer timer;
        QVERIFY(!timer.enabled());
        QCOMPARE(timer.intervalMs(), 1000u);
        QVERIFY(!timer.ticking());
        QVERIFY(timer.setEnabled(true, t0));
        QVERIFY(timer.ticking());
        // The period starts at the enabling, so the first tick is one default interval, 1000 ms,
        // later.
        QCOMPARE(timer.firstTickAfter(t0), at(1000));
    }

    // Only a change starts a fresh period; the same value leaves the running one alone.
    void freshPeriodOnlyOnChange_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<uint>("interval");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("nextTickMs");
        // The same values again at 250 ms report no change and keep the period begun at t0, whose
        // next tick is at 300.
        QTest::newRow("same interval again") << true << 300u << false << 300;
        // At 250 ms the interval becomes 400, so the period restarts there: the next tick is 250 +
        // 400 = 650.
        QTest::newRow("new interval") << true << 400u << true << 650;
        QTest::newRow("switched off") << false << 300u << true << -1;
    }

    void freshPeriodOnlyOnChange()
    {
        QFETCH(bool, enable);
        QFETCH(uint, interval);
        QFETCH(bool, changed);
        QFETCH(int, nextTickMs);
        TickTimer timer;
        timer.setInterval(300, t0);
        timer.setEnabled(true, t0);
        const bool enabledChanged = timer.setEnabled(enable, at(250));
        const bool intervalChanged = timer.setInterval(interval, at(250));
        QCOMPARE(enabledChanged || intervalChanged, changed);
        QCOMPARE(timer.ticking(), nextTickMs >= 0);
        if (nextTickMs >= 0)
            QCOMPARE(timer.firstTickAfter(at(250)), at(nextTickMs));
    }

    void zeroIntervalGivesNoTicks()
    {
        TickTimer timer;
        timer.setInterval(0, t0);
        timer.setEnabled(true, t0);
        QVERIFY(timer.enabled());
        QVERIFY(!timer.ticking());
    }

    // Ticks lie on the grid of the period; "after" is strict, and a time before the period
    // started counts from its start.
    void firstTickAfter_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<int>("tickMs");
        QTest::newRow("the period's start") << 0 << 300;
        QTest::newRow("before the period") << -5000 << 300;
        QTest::newRow("between ticks") << 299 << 300;
        QTest::newRow("on a tick") << 300 << 600;
        // 300001 ms is one past tick 1000 of the grid, so the answer is tick 1001, at 300300 ms.
        QTest::newRow("many periods on") << 300 * 1000 + 1 << 300 * 1001;
    }

    void firstTickAfter()
    {
        QFETCH(int, afterMs);
        QFETCH(int, tickMs);
        TickTimer timer;
        timer.setInterval(300, t0);
        timer.setEnabled(true, t0);
        QCOMPARE(timer.firstTickAfter(at(afterMs)), at(tickMs));
    }

    // -1 typed as an interval: the 32 bits read as unsigned, about 49.7 days.
    void longestInterval()
    {
        TickTimer timer;
        timer.setEnabled(true, t0);
        // Set after enabling, so the period restarts at t0. The expected value uses a 64-bit
        // literal, so the sum does not wrap.
        timer.setInterval(0xFFFF'FFFFu, t0);
        QCOMPARE(timer.firstTickAfter(t0), t0 + milliseconds(0xFFFF'FFFFll));
    }
};

QTEST_APPLESS_MAIN(TestTickTimer)
#include "tst_ticktimer.moc"
