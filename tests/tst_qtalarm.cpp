/*
 * Tests QtAlarm, which emits rang once the steady-clock moment given to set has been reached. Each
 * test makes its own alarm and spies on the signal, then runs the event loop through the spy's
 * wait or qWait, which the alarm needs in order to ring.
 */
#include "platform/QtAlarm.h"

#include <QSignalSpy>
#include <QTest>

using namespace quenvo;
using std::chrono::milliseconds;

class TestQtAlarm : public QObject
{
    Q_OBJECT

private slots:
    // Never before its moment; a later setting replaces an earlier one.
    void ringsOnceAtItsMoment()
    {
        QtAlarm alarm;
        QSignalSpy rang(&alarm, &Alarm::rang);
        // This moment, a second away, is replaced by the 30 ms one below, which the test expects
        // to ring.
        QVERIFY(alarm.set(SteadyClock::now() + milliseconds(1000)));
        const SteadyTime moment = SteadyClock::now() + milliseconds(30);
        QVERIFY(alarm.set(moment));
        QVERIFY(rang.wait(10000));
        QVERIFY(SteadyClock::now() >= moment);
        // Fifty more milliseconds let any second emission arrive before the count.
        QTest::qWait(50);
        QCOMPARE(rang.size(), 1);
    }

    void aMomentPassedRingsAtOnce()
    {
        QtAlarm alarm;
        QSignalSpy rang(&alarm, &Alarm::rang);
        // A moment 500 ms past still rings through the event loop, so it must be waited for.
        QVERIFY(alarm.set(SteadyClock::now() - milliseconds(500)));
        QVERIFY(rang.wait(10000));
    }

    void cancelled()
    {
        QtAlarm alarm;
        QSignalSpy rang(&alarm, &Alarm::rang);
        QVERIFY(alarm.set(SteadyClock::now() + milliseconds(20)));
        alarm.cancel();
        // 100 ms is five times the 20 ms delay, so an alarm left running would have rung.
        QTest::qWait(100);
        QCOMPARE(rang.size(), 0);
    }

    // Further ahead than a timer reaches (about 24.8 days): it is set, to ring early.
    void farAhead()
    {
        QtAlarm alarm;
        // Only set's result is checked, and the alarm is destroyed long before it could ring.
        QVERIFY(alarm.set(SteadyClock::now() + milliseconds(0xFFFF'FFFFll)));
    }
};

QTEST_GUILESS_MAIN(TestQtAlarm)
#include "tst_qtalarm.moc"
