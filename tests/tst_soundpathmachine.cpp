/*
 * Drives the sound-path state machine through scripted steps on a clock the test moves, then
 * checks three things: the stream actions it asked for, the lines it printed, and the state it
 * ended in. RecordingActions turns each action into a word. Fixture wires the machine to that
 * recorder, to a ManualTime clock and its alarm, and to a console that collects lines, and then
 * replays a list of steps against it. Each data row of movesBetweenStates is one script with its
 * expected actions, lines and state. A second test counts only the drops of overdue tones.
 */
#include "platform/SoundPathMachine.h"
#include "testsupport/ManualTime.h"

#include <QTest>

using namespace quenvo;
using namespace quenvo::testing;
using std::chrono::milliseconds;

namespace {

// Notes what the machine asks of the stream, one word each.
class RecordingActions final : public SoundPathMachine::Actions
{
public:
    // The word recorded keeps the two cases apart, so a row can tell a connection made for a lit
    // coil from one made ahead of time.
    void connectAnew(bool playing) override
    {
        asked << (playing ? QStringLiteral("connect playing") : QStringLiteral("connect corked"));
    }
    void dropConnection() override { asked << QStringLiteral("drop"); }
    void cork() override { asked << QStringLiteral("cork"); }
    void uncork() override { asked << QStringLiteral("uncork"); }
    void resync() override { asked << QStringLiteral("resync"); }
    // Only the number of calls is kept, not the time passed.
    void dropOverdue(SteadyTime) override { ++overdueDrops; }
    // Left empty: looks appear in no expected action list.
    void look() override { }

    QStringList asked;
    // Kept apart from asked, so the rows' action lists never show overdue drops however many
    // alarms ring.
    int overdueDrops = 0;
};

// A machine on a clock the test moves. Steps: "open", "lit", "out" (quiet 100 ms on), "ready",
// "failed", "progress" (heard now), "wait N" (N ms pass, the alarm ringing on the way).
struct Fixture
{
    // An unknown step hits QFAIL. That returns only from run, but the failure is recorded, so the
    // test slot fails.
    void run(const QStringList &steps)
    {
        for (const QString &step : steps) {
            // "out" sets the quiet moment 100 ms after the current clock time. A later "wait 100"
            // reaches it exactly; "wait 99" stops one millisecond short.
            if (step == u"open")
                machine.open();
            else if (step == u"lit")
                machine.lit();
            else if (step == u"out")
                machine.out(time.now() + milliseconds(100));
            else if (step == u"ready")
                machine.streamReady();
            else if (step == u"failed")
                machine.failed(QStringLiteral("Connection refused"));
            else if (step == u"progress")
                machine.progressed(time.now());
            else if (step.startsWith(u"wait "))
                time.advance(milliseconds(step.mid(5).toInt()));
            else
                QFAIL(qPrintable(QStringLiteral("no step called ") + step));
        }
    }

    ManualTime time;
    RecordingActions actions;
    QStringList printed;
    // Each line is trimmed before it is kept, so the expected messages below carry no trailing
    // newline.
    ConsoleReport console {[this](const QString &line) { printed << line.trimmed(); }};
    // Declared last because members are built in declaration order: actions, time and console must
    // exist before the machine takes them.
    SoundPathMachine machine {actions, time, time.alarm, console};
};

// Compared word for word. The no-server row fails four times yet expects kNoDevice only once.
const QString kLost
    = QStringLiteral("quenvo: sound output lost; tones are silent until it is back");
const QString kStalled
    = QStringLiteral("quenvo: sound output stopped answering; tones are silent until it is back");
// Carries, in parentheses, the text that the "failed" step passes.
const QString kNoDevice = QStringLiteral(
    "quenvo: no sound output (Connection refused); tones are silent until it is back");
const QString kBack = QStringLiteral("quenvo: sound output is back");

} // namespace

// Lets State serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(SoundPathMachine::State)

class TestSoundPathMachine : public QObject
{
    Q_OBJECT

private slots:
    // The stream's life: connected once, corked while the coil is out, uncorked as it is lit,
    // and corked again only once the last tone has been heard. Then its faults, as the stream
    // shows them: a failure is replaced by a new connection, backoff apart, while the coil is
    // lit; no progress is a stall, ridden out and then resynced. The console is told of a loss or
    // a missing server at once, of a stall once it has lasted two seconds, and of the sound
    // coming back.
    void movesBetweenStates_data()
    {
        using S = SoundPathMachine::State;
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<S>("state");
        // "open" alone connects corked, and 5000 ms with no lighting asks for nothing more.
        QTest::newRow("connected ahead, waits corked")
            << QStringList {"open", "wait 30", "ready", "wait 5000"}
            << QStringList {"connect corked"} << QStringList {} << S::Ready;
        QTest::newRow("lit when ready: uncorked")
            << QStringList {"open", "ready", "lit"} << QStringList {"connect corked", "uncork"}
            << QStringList {} << S::Playing;
        // Lit with no stream, it connects straight to playing, yet an uncork still follows once
        // the stream is ready.
        QTest::newRow("lit before any stream: connected, then uncorked")
            << QStringList {"lit", "wait 20", "ready"} << QStringList {"connect playing", "uncork"}
            << QStringList {} << S::Playing;
        // Out at time 0 puts quiet at 100 ms. After 99 ms no cork has been asked and the state is
        // still Playing.
        QTest::newRow("out: plays until quiet, then corked")
            << QStringList {"open", "ready", "lit", "progress", "out", "wait 99"}
            << QStringList {"connect corked", "uncork"} << QStringList {} << S::Playing;
        QTest::newRow("out: corked once quiet")
            << QStringList {"open", "ready", "lit", "progress", "out", "wait 100"}
            << QStringList {"connect corked", "uncork", "cork"} << QStringList {} << S::Ready;
        // The quiet would fall at 100 ms, but lit comes at 50 ms. The clock then reaches 230 ms
        // with no cork asked.
        QTest::newRow("lit again before quiet: plays on")
            << QStringList {"open",     "ready",   "lit",      "out",     "wait 50", "lit",
                            "progress", "wait 90", "progress", "wait 90", "progress"}
            << QStringList {"connect corked", "uncork"} << QStringList {} << S::Playing;
        // The coil goes out while still Connecting. No cork is asked at ready or in the second
        // after it, yet the state ends Ready.
        QTest::newRow("out before the stream is ready: it comes corked")
            << QStringList {"lit", "out", "ready", "wait 1000"} << QStringList {"connect playing"}
            << QStringList {} << S::Ready;
        // A second open, before or after ready, asks for no further connection.
        QTest::newRow("opened twice: one connection")
            << QStringList {"open", "open", "ready", "open"} << QStringList {"connect corked"}
            << QStringList {} << S::Ready;
        // A shared prefix: lit, ready and progress all at time 0, so a stall is measured from 0
        // ms.
        const QStringList playing {"lit", "ready", "progress"};
        // 249 ms after the failure no reconnect has been asked; the next row shows it coming at
        // 250.
        QTest::newRow("lost while playing: a new connection after the first backoff")
            << playing + QStringList {"failed", "wait 249"}
            << QStringList {"connect playing", "uncork", "drop"} << QStringList {kLost}
            << S::BackingOff;
        QTest::newRow("lost, then back")
            << playing + QStringList {"failed", "wait 250", "ready", "progress"}
            << QStringList {"connect playing", "uncork", "drop", "connect playing", "uncork"}
            << QStringList {kLost, kBack} << S::Playing;
        // The gaps between each drop and the next connect are 250, 500, 1000 and 1000 ms:
        // doubling, then held at 1000.
        QTest::newRow("no server: tries 250, 500, 1000, 1000 ms apart")
            << QStringList {"lit",    "failed",    "wait 250", "failed",   "wait 500",
                            "failed", "wait 1000", "failed",   "wait 1000"}
            << QStringList {"connect playing", "drop", "connect playing", "drop",
                            "connect playing", "drop", "connect playing", "drop",
                            "connect playing"}
            << QStringList {kNoDevice} << S::Connecting;
        // No ready within 1500 ms counts as a failure. The connection is dropped, a line is
        // printed, and 250 ms of backoff later it connects again.
        QTest::newRow("a server that never answers: given up, tried again")
            << QStringList {"lit", "wait 1500", "wait 250"}
            << QStringList {"connect playing", "drop", "connect playing"}
            << QStringList {QStringLiteral("quenvo: no sound output (the sound server does not "
                                           "answer); tones are silent until it is back")}
            << S::Connecting;
        // A 300 ms gap asks for a resync once progress returns, and prints nothing.
        QTest::newRow("a short stall: resynced, nothing told")
            << playing + QStringList {"wait 300", "progress"}
            << QStringList {"connect playing", "uncork", "resync"} << QStringList {} << S::Playing;
        // 1900 ms without progress is under two seconds: nothing is printed, and no resync is
        // asked yet.
        QTest::newRow("a long stall: told after two seconds, and its end")
            << playing + QStringList {"wait 1900"} << QStringList {"connect playing", "uncork"}
            << QStringList {} << S::Playing;
        // The waits add up to exactly 2000 ms without progress before it returns, and that already
        // counts as a stall worth telling.
        QTest::newRow("a stall of two seconds, back between two looks: told")
            << playing + QStringList {"wait 1950", "wait 50", "progress"}
            << QStringList {"connect playing", "uncork", "resync"} << QStringList {kStalled, kBack}
            << S::Playing;
        QTest::newRow("a long stall, then back")
            << playing + QStringList {"wait 2100", "progress"}
            << QStringList {"connect playing", "uncork", "resync"} << QStringList {kStalled, kBack}
            << S::Playing;
        // With the coil out, the failed stream is dropped and not retried in 5000 ms, and nothing
        // is printed. The next lighting connects.
        QTest::newRow("failed while out: the next lighting connects")
            << QStringList {"open", "ready", "failed", "wait 5000", "lit"}
            << QStringList {"connect corked", "drop", "connect playing"} << QStringList {}
            << S::Connecting;
        // Out during backoff asks for a second drop and no retry in 5000 ms; the state ends Idle.
        QTest::newRow("out while backing off: no more tries")
            << playing + QStringList {"failed", "out", "wait 5000"}
            << QStringList {"connect playing", "uncork", "drop", "drop"} << QStringList {kLost}
            << S::Idle;
        // Lighting during backoff connects at once, without waiting out the 250 ms.
        QTest::newRow("lit while backing off: tried at once")
            << playing + QStringList {"failed", "out", "lit"}
            << QStringList {"connect playing", "uncork", "drop", "drop", "connect playing"}
            << QStringList {kLost} << S::Connecting;
    }

    // Each row runs on a fresh Fixture, so no state carries over between rows.
    void movesBetweenStates()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, printed);
        QFETCH(SoundPathMachine::State, state);
        Fixture f;
        f.run(steps);
        QCOMPARE(f.actions.asked, asked);
        QCOMPARE(f.printed, printed);
        QCOMPARE(f.machine.state(), state);
    }

    // While nothing plays, tones whose time passes are over: the coil blinks on in silence. Once
    // the coil is out and the stream gone, every tone left is over.
    void overdueTonesAreDroppedWhileSilent()
    {
        // The stream failed while lit and never came back. Over 1000 ms of alarms, the drop of
        // overdue tones is asked at least five times.
        Fixture f;
        f.run({"lit", "failed", "wait 1000"});
        QVERIFY(f.actions.overdueDrops >= 5);
        Fixture out;
        // Coil out, then the stream failed: a single call drops every remaining tone.
        out.run({"lit", "ready", "progress", "out", "failed"});
        QCOMPARE(out.actions.overdueDrops, 1); // all of them: no stream plays them now
        Fixture playing;
        // Progress every 90 ms keeps the stream playing, so no overdue drop is asked.
        playing.run({"lit", "ready", "progress", "wait 90", "progress", "wait 90", "progress"});
        QCOMPARE(playing.actions.overdueDrops, 0);
    }
};

// Runs the test with a QCoreApplication instead of a QApplication.
QTEST_GUILESS_MAIN(TestSoundPathMachine)
#include "tst_soundpathmachine.moc"
