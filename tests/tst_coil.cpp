#include "testsupport/ManualTime.h"
#include "testsupport/RecordingSuspendBlocker.h"
#include "testsupport/RecordingToneSink.h"
#include "tone/Coil.h"

#include <QSignalSpy>
#include <QTest>

#include <optional>
#include <vector>

using namespace quenvo;
using namespace quenvo::testing;
using std::chrono::milliseconds;

namespace {

// A coil on a clock the test moves, handing its tones to a recorder.
struct Fixture
{
    explicit Fixture(milliseconds lead = milliseconds(0)) { sink.leadTime = lead; }

    void light(std::uint32_t intervalMs, std::int32_t toneMs = 10, std::int32_t baseHz = 13000)
    {
        coil.light({intervalMs, toneMs, baseHz});
    }
    void advance(int ms) { time.advance(milliseconds(ms)); }
    // Starts of the tones handed over, in ms from the moment the test began.
    QList<int> starts() const
    {
        QList<int> list;
        for (const ScheduledTone &tone : sink.tones)
            list << int((tone.start - time.start()) / milliseconds(1));
        return list;
    }
    QList<int> frequencies() const
    {
        QList<int> list;
        for (const ScheduledTone &tone : sink.tones)
            list << tone.frequencyHz;
        return list;
    }

    ManualTime time;
    RecordingToneSink sink;
    RecordingSuspendBlocker suspendBlocker;
    Coil coil {sink, time, time.alarm, suspendBlocker};
    QSignalSpy ended {&coil, &Coil::toneEnded};
};

} // namespace

class TestCoil : public QObject
{
    Q_OBJECT

private slots:
    // Where the tones of a lit coil fall: on the tick grid from the moment of lighting, or right
    // after the tone before when ticks fall due while it sounds; the first one no sooner than the
    // sink can sound it.
    void timeLine_data()
    {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("toneMs");
        QTest::addColumn<int>("leadMs");
        QTest::addColumn<int>("soonestMs");
        QTest::addColumn<QList<int>>("starts");
        QTest::newRow("300 ms, 10 ms tones")
            << 300 << 10 << 0 << 0 << QList<int> {300, 600, 900, 1200};
        QTest::newRow("300 ms, handed 250 ms ahead")
            << 300 << 10 << 250 << 0 << QList<int> {300, 600, 900, 1200};
        QTest::newRow("300 ms, the sink ready in 40 ms")
            << 300 << 10 << 250 << 40 << QList<int> {300, 600, 900, 1200};
        // Ticks merge into one that is due at the first of them; its tone follows at once.
        QTest::newRow("300 ms, 406 ms tones")
            << 300 << 406 << 0 << 0 << QList<int> {300, 706, 1112};
        QTest::newRow("1 ms, 10 ms tones: back to back")
            << 1 << 10 << 100 << 0 << QList<int> {1, 11, 21, 31, 41, 51, 61, 71, 81, 91, 101, 111};
        // The first tick's tone waits for the sink rather than be dropped with its offset.
        QTest::newRow("1 ms, 10 ms tones, the sink ready in 40 ms")
            << 1 << 10 << 100 << 40 << QList<int> {40, 50, 60, 70, 80, 90, 100, 110};
        QTest::newRow("400 ms, 300 ms tones")
            << 400 << 300 << 0 << 0 << QList<int> {400, 800, 1200};
        QTest::newRow("10 ms, 10 ms tones") << 10 << 10 << 0 << 0 << QList<int> {10, 20, 30};
    }

    void timeLine()
    {
        QFETCH(int, intervalMs);
        QFETCH(int, toneMs);
        QFETCH(int, leadMs);
        QFETCH(int, soonestMs);
        QFETCH(QList<int>, starts);
        Fixture f {milliseconds(leadMs)};
        f.sink.soonest = milliseconds(soonestMs);
        f.light(std::uint32_t(intervalMs), toneMs);
        f.advance(starts.back() - leadMs);
        QCOMPARE(f.starts(), starts);
        for (const ScheduledTone &tone : f.sink.tones)
            QCOMPARE(tone.lengthMs, toneMs);
        QVERIFY(f.sink.preparations > 0);
    }

    // Handed over a lead ahead; its end reported once heard, never before.
    void eachToneIsHandedOverAheadAndReportedAtItsEnd()
    {
        Fixture f {milliseconds(100)};
        f.light(300);
        f.advance(199);
        QVERIFY(f.sink.tones.empty());
        f.advance(1);
        QCOMPARE(f.starts(), QList<int> {300});
        f.advance(109);
        QCOMPARE(f.ended.size(), 0);
        f.advance(1); // 310: the first tone has been heard to its end
        QCOMPARE(f.ended.size(), 1);
        f.advance(300);
        QCOMPARE(f.ended.size(), 2);
        QCOMPARE(f.starts(), (QList<int> {300, 600}));
    }

    // The base frequency plus the sequence's offsets, from the very first tone.
    void firstTonesOfTheRun()
    {
        Fixture f;
        f.light(300);
        f.advance(1200);
        QCOMPARE(f.frequencies(), (QList<int> {13000, 13156, 17305, 14012}));
    }

    // No tone begins after extinguishing. Tones handed over ahead are withdrawn and give their
    // offsets back, so lighting again goes on from the last tone heard.
    void extinguishWithdrawsTonesNotYetBegun()
    {
        Fixture f {milliseconds(250)};
        f.light(100);
        f.advance(130); // heard: 100; handed over: 200, 300
        QCOMPARE(f.starts(), (QList<int> {100, 200, 300}));
        f.coil.extinguish();
        QCOMPARE(f.sink.withdrawals.size(), std::size_t(1));
        QCOMPARE(f.starts(), QList<int> {100});
        QCOMPARE(f.sink.releases, 1);
        f.advance(1000);
        QCOMPARE(f.starts(), QList<int> {100});

        f.light(100);
        f.advance(100);
        QCOMPARE(f.frequencies().mid(0, 2), (QList<int> {13000, 13156}));
    }

    // The sink takes back only the tones it can still keep from being heard: here, those that
    // begin later than its stop time after the click. The others are heard, reported like any
    // tone, and keep their offsets. Lit again, the pitches go on from the first tone taken back:
    // across both lightings they are the sequence, none repeated, none skipped.
    void extinguishGivesBackOnlyWhatIsNotHeard_data()
    {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("toneMs");
        QTest::addColumn<int>("leadMs");
        QTest::addColumn<int>("stopMs"); // tones that begin within this of the click are heard
        QTest::addColumn<int>("clickMs");
        QTest::addColumn<QList<int>>("heardStarts");
        QTest::newRow("long before the next tone")
            << 300 << 10 << 400 << 60 << 400 << QList<int> {300};
        QTest::newRow("within the stop time before it")
            << 300 << 10 << 400 << 60 << 560 << QList<int> {300, 600};
        QTest::newRow("during a tone") << 300 << 10 << 400 << 60 << 605 << QList<int> {300, 600};
        QTest::newRow("nothing handed beyond the stop time")
            << 300 << 10 << 50 << 60 << 560 << QList<int> {300, 600};
        QTest::newRow("back to back")
            << 1 << 10 << 100 << 30 << 55 << QList<int> {1, 11, 21, 31, 41, 51, 61, 71, 81};
    }

    void extinguishGivesBackOnlyWhatIsNotHeard()
    {
        QFETCH(int, intervalMs);
        QFETCH(int, toneMs);
        QFETCH(int, leadMs);
        QFETCH(int, stopMs);
        QFETCH(int, clickMs);
        QFETCH(QList<int>, heardStarts);
        Fixture f {milliseconds(leadMs)};
        f.sink.onTheirWay = milliseconds(stopMs);
        f.light(std::uint32_t(intervalMs), toneMs);
        f.advance(clickMs);
        f.coil.extinguish();
        QCOMPARE(f.starts(), heardStarts);
        f.advance(5000);
        QCOMPARE(f.ended.size(), heardStarts.size());
        QCOMPARE(f.starts(), heardStarts);

        f.light(std::uint32_t(intervalMs), toneMs);
        f.advance(3 * std::max(intervalMs, toneMs) + clickMs);
        f.coil.extinguish();
        f.advance(5000);
        QCOMPARE(f.ended.size(), f.sink.tones.size());
        QVERIFY(f.sink.tones.size() >= std::size_t(heardStarts.size()) + 3);
        RecordingToneSink unused;
        ToneEngine sequence(unused);
        QList<int> expected;
        while (expected.size() < qsizetype(f.sink.tones.size()))
            expected << 13000 + int(sequence.NextOffset(kOffsetRangeHz));
        QCOMPARE(f.frequencies(), expected);
    }

    // The tone being heard ends as it would, and its end is reported; nothing follows.
    void extinguishWhileAToneSounds()
    {
        Fixture f;
        f.light(300, 406);
        f.advance(400);
        f.coil.extinguish();
        QCOMPARE(f.ended.size(), 0);
        f.advance(306);
        QCOMPARE(f.ended.size(), 1);
        f.advance(5000);
        QCOMPARE(f.ended.size(), 1);
        QCOMPARE(f.starts(), QList<int> {300});
    }

    // Lighting again takes every setting afresh; the period restarts only for a new interval.
    void lightingAgainWhileLit_data()
    {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("toneMs");
        QTest::addColumn<int>("baseHz");
        QTest::addColumn<QList<int>>("starts");
        QTest::addColumn<QList<int>>("frequencies");
        QTest::newRow("same settings")
            << 300 << 10 << 13000 << QList<int> {300, 600, 900} << QList<int> {13000, 13156, 17305};
        QTest::newRow("new base frequency")
            << 300 << 10 << 20000 << QList<int> {300, 600, 900} << QList<int> {13000, 20156, 24305};
        QTest::newRow("new interval")
            << 500 << 10 << 13000 << QList<int> {300, 950} << QList<int> {13000, 13156};
        QTest::newRow("longer tones, back to back")
            << 300 << 406 << 13000 << QList<int> {300, 600, 1006}
            << QList<int> {13000, 13156, 17305};
    }

    void lightingAgainWhileLit()
    {
        QFETCH(int, intervalMs);
        QFETCH(int, toneMs);
        QFETCH(int, baseHz);
        QFETCH(QList<int>, starts);
        QFETCH(QList<int>, frequencies);
        Fixture f {milliseconds(200)};
        f.light(300);
        f.advance(450); // the 600 ms tone is handed over already
        f.light(std::uint32_t(intervalMs), toneMs, baseHz);
        f.advance(500);
        QCOMPARE(f.starts(), starts);
        QCOMPARE(f.frequencies(), frequencies);
    }

    void intervalZeroLightsWithoutTicks()
    {
        Fixture f;
        f.light(0);
        QVERIFY(f.coil.lit());
        QVERIFY(!f.time.alarm.moment);
        f.advance(10000);
        QVERIFY(f.sink.tones.empty());
    }

    // The values are stored, then the refusal is reported; no tick comes.
    void timerRefused()
    {
        Fixture f;
        f.time.alarm.available = false;
        QVERIFY_THROWS_EXCEPTION(TimerUnavailable, f.light(300));
        QVERIFY(f.coil.lit());
        QCOMPARE(f.coil.tickTimer().intervalMs(), 1000u); // the handler stopped at switching on
        f.advance(5000);
        QVERIFY(f.sink.tones.empty());
        f.coil.extinguish(); // never fails
    }

    // The machine is kept awake from lighting until the coil goes out, or goes away lit: told
    // once each way, however often the coil is lit or put out meanwhile.
    void keepsTheMachineAwakeWhileLit_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("calls");
        const QString awake = QStringLiteral("keep awake");
        const QString sleep = QStringLiteral("allow sleep");
        QTest::newRow("lit") << QStringList {"light"} << QStringList {awake};
        QTest::newRow("lit again, with a new interval")
            << QStringList {"light", "light 500 ms"} << QStringList {awake};
        QTest::newRow("lit with the timer refused")
            << QStringList {"light refused"} << QStringList {awake};
        QTest::newRow("lit at 0 ms: no ticks, yet lit")
            << QStringList {"light 0 ms"} << QStringList {awake};
        QTest::newRow("out") << QStringList {"light", "out"} << QStringList {awake, sleep};
        QTest::newRow("out twice")
            << QStringList {"light", "out", "out"} << QStringList {awake, sleep};
        QTest::newRow("out, never lit") << QStringList {"out"} << QStringList {};
        QTest::newRow("lit, out, lit")
            << QStringList {"light", "out", "light"} << QStringList {awake, sleep, awake};
        QTest::newRow("gone lit") << QStringList {"light", "gone"} << QStringList {awake, sleep};
        QTest::newRow("gone after the timer was refused")
            << QStringList {"light refused", "gone"} << QStringList {awake, sleep};
        QTest::newRow("gone out") << QStringList {"light", "out", "gone"}
                                  << QStringList {awake, sleep};
    }

    void keepsTheMachineAwakeWhileLit()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, calls);
        ManualTime time;
        RecordingToneSink sink;
        RecordingSuspendBlocker suspendBlocker;
        std::optional<Coil> coil(std::in_place, sink, time, time.alarm, suspendBlocker);
        for (const QString &step : std::as_const(steps)) {
            if (step == u"light")
                coil->light({300, 10, 13000});
            else if (step == u"light 500 ms")
                coil->light({500, 10, 13000});
            else if (step == u"light 0 ms")
                coil->light({0, 10, 13000});
            else if (step == u"light refused") {
                time.alarm.available = false;
                QVERIFY_THROWS_EXCEPTION(TimerUnavailable, coil->light({300, 10, 13000}));
            } else if (step == u"out")
                coil->extinguish();
            else if (step == u"gone")
                coil.reset();
            else
                QFAIL(qPrintable(QStringLiteral("no step called ") + step));
            time.advance(milliseconds(1000));
        }
        QCOMPARE(suspendBlocker.calls, calls);
    }

    // Held past a tone's start, the coil drops it rather than play it late; the ticks that fell
    // due meanwhile are one, and the rhythm resumes on the grid.
    void toneWhoseTimePassedIsDropped()
    {
        Fixture f {milliseconds(50)};
        f.light(300);
        f.advance(260); // the 300 ms tone is handed over
        f.time.alarm.cancel(); // the event loop is held...
        f.advance(1000); // ...until 1260
        emit f.time.alarm.rang();
        QCOMPARE(f.coil.droppedTones(), std::uint64_t(1));
        f.advance(300);
        QCOMPARE(f.starts(), (QList<int> {300, 1500}));
        QCOMPARE(f.frequencies(), (QList<int> {13000, 13000 + 4305})); // 156 went to the dropped
    }
};

QTEST_GUILESS_MAIN(TestCoil)
#include "tst_coil.moc"
