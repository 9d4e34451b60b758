#include "platform/PulseToneSink.h"
#include "platform/QtAlarm.h"
#include "platform/SystemClock.h"
#include "testsupport/BlinkCounter.h"
#include "testsupport/ModalBoxCatcher.h"
#include "testsupport/MonitorRecorder.h"
#include "testsupport/PrivateSoundServer.h"
#include "testsupport/RecordingSuspendBlocker.h"
#include "testsupport/RecordingUrlOpener.h"
#include "testsupport/StderrCapture.h"
#include "testsupport/Tolerances.h"
#include "testsupport/ToneFinder.h"
#include "testsupport/ToneSinkTap.h"
#include "ui/Unit1.h"
#include "ui/WindowDesign.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace quenvo;
using namespace quenvo::testing;
using namespace std::chrono_literals;
using quenvo::testing::MonitorRecorder;
using quenvo::testing::PrivateSoundServer;

namespace {

// Safety nets only, generous: the machine may be loaded, and a server takes seconds to stop.
constexpr int kLongWaitMs = 30'000;
constexpr int kBlinksToWatch = 8;
constexpr int kTonesToRecord = 4;
constexpr std::int32_t kShortestToneMs = 10; // the sawtooth option

// What the program prints while this lives: stderr, sent to a file, and the Qt messages, which
// go to stderr in the program (and to the test log here).
class ConsoleCapture
{
public:
    explicit ConsoleCapture(QString path) : m_stderr(std::move(path))
    {
        s_qtMessages = &m_qtMessages;
        s_previousHandler = qInstallMessageHandler(&ConsoleCapture::noteQtMessage);
    }
    ~ConsoleCapture() { stop(); }
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    bool valid() const { return m_stderr.valid(); }

    void stop()
    {
        if (!s_qtMessages)
            return;
        qInstallMessageHandler(s_previousHandler);
        s_qtMessages = nullptr;
        m_stderr.stop();
    }

    QStringList lines() const { return m_qtMessages + m_stderr.lines(); }

    QString describe() const
    {
        return QStringLiteral("printed:\n  %1").arg(lines().join(QStringLiteral("\n  ")));
    }

private:
    static void noteQtMessage(QtMsgType type, const QMessageLogContext &context,
                              const QString &message)
    {
        if (s_qtMessages)
            s_qtMessages->append(QStringLiteral("(Qt) %1").arg(message));
        if (s_previousHandler)
            s_previousHandler(type, context, message);
    }

    static inline QStringList *s_qtMessages = nullptr;
    static inline QtMessageHandler s_previousHandler = nullptr;

    StderrCapture m_stderr;
    QStringList m_qtMessages;
};

// The coil and its window as the program builds them, on the real sink, clock and alarm; only the
// browser is a stand-in. A tap between the coil and the sink notes the tones handed over and
// withdrawn.
struct RealWindow
{
    RealWindow()
    {
        tap.onPlay = [this](const ScheduledTone &tone) {
            handed.push_back(tone);
            kept.push_back(tone);
            toBeHeard.push_back(tone);
        };
        tap.onWithdraw = [this](std::size_t count) {
            kept.resize(kept.size() - std::min(count, kept.size()));
            toBeHeard.resize(toBeHeard.size() - std::min(count, toBeHeard.size()));
        };
        QObject::connect(&window.Timer1, &Coil::toneEnded, &window, [this] {
            ++ended;
            if (!toBeHeard.empty())
                toBeHeard.pop_front();
        });
        window.show();
        for (const design::Control *control :
             {&design::Button1, &design::Button4, &design::RadioButton1, &design::CheckBox1,
              &design::Label2}) {
            if (!window.findChild<QWidget *>(QString::fromLatin1(control->name)))
                missing << QString::fromLatin1(control->name);
        }
        if (missing.isEmpty()) {
            if (auto *status = qobject_cast<BlinkingLabel *>(control(design::Label2)))
                blinks.emplace(*status);
            else
                missing << QStringLiteral("Label2 that blinks");
        }
    }

    QWidget *control(const design::Control &which)
    {
        return window.findChild<QWidget *>(QString::fromLatin1(which.name));
    }
    void click(const design::Control &which) { QTest::mouseClick(control(which), Qt::LeftButton); }

    PulseToneSink sink;
    testing::ToneSinkTap tap {sink};
    std::vector<ScheduledTone> handed; // every tone handed to the sink, in order
    std::vector<ScheduledTone> kept; // handed and not withdrawn, in order
    std::deque<ScheduledTone> toBeHeard; // handed, not withdrawn, and not yet ended
    SystemClock clock;
    QtAlarm alarm;
    testing::RecordingSuspendBlocker suspendBlocker;
    testing::RecordingUrlOpener opener;
    TForm1 window {tap, clock, alarm, suspendBlocker, opener};
    int ended = 0;
    QStringList missing; // controls the window lacks; the test stops if there are any
    std::optional<BlinkCounter> blinks;
};

// One run against a private server; torn down in reverse order, the server last.
struct Scenario
{
    PrivateSoundServer server;
    ConsoleCapture console {server.filePath(QStringLiteral("console.txt"))};
    testing::ModalBoxCatcher boxes;
    std::optional<RealWindow> window;

    // Shows the real window: empty, or what stands in the way.
    QString showWindow()
    {
        if (!server.valid())
            return QStringLiteral("no directory for the sound server");
        if (!console.valid())
            return QStringLiteral("the console cannot be captured");
        window.emplace();
        if (!window->missing.isEmpty())
            return QStringLiteral("the window has no %1")
                .arg(window->missing.join(QStringLiteral(", ")));
        return {};
    }

    QString describe() const
    {
        QStringList texts;
        for (const testing::ModalBoxCatcher::Box &box : boxes.boxes)
            texts << QStringLiteral("\"%1\": %2").arg(box.caption, box.text);
        return QStringLiteral("%1 blinks, %2 tones handed to the sink, %3 ended; boxes: %4; %5")
            .arg(window && window->blinks ? window->blinks->count() : 0)
            .arg(window ? window->handed.size() : 0)
            .arg(window ? window->ended : 0)
            .arg(texts.join(QStringLiteral("; ")), console.describe());
    }
};

} // namespace

enum class ServerFault {
    Missing,
    Killed, // SIGKILL; SIGTERM ends it the same way for its clients
    Frozen, // SIGSTOP: connected, but answering nothing
};
Q_DECLARE_METATYPE(ServerFault)

// Sound-server faults met by the real coil, window and sink, and a sound server of the test's own:
// it is missing or frozen at start-up, or dies or freezes in the middle of a tone, and then comes
// back. The UI thread never waits for the server: the status blinks on; no box opens, and at most
// a line is printed as sound is lost and one as it is back; once the coil is put out and lit
// again, it is heard again.
class TestSoundFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serverUnavailableAtStartUp_data();
    void serverUnavailableAtStartUp();
    void serverFailsMidTone_data();
    void serverFailsMidTone();

private:
    void recovers(Scenario &scenario);
    void nothingShownAndNoWaits(const Scenario &scenario);
    void heardAgainAfterRelighting(Scenario &scenario);
    void finish(Scenario &scenario);
};

void TestSoundFaults::initTestCase()
{
    if (!PrivateSoundServer::installed()) {
        if (qEnvironmentVariable("QUENVO_REQUIRE_SOUND") == QLatin1String("1"))
            QFAIL("QUENVO_REQUIRE_SOUND=1 but pulseaudio, pactl or parec is missing "
                  "(packages pulseaudio, pulseaudio-utils)");
        QSKIP("pulseaudio, pactl or parec is missing (packages pulseaudio, pulseaudio-utils); "
              "set QUENVO_REQUIRE_SOUND=1 to make this a failure");
    }
    QApplication::setApplicationName(QStringLiteral("Quenvo"));
    PrivateSoundServer::removeAbandoned();
}

void TestSoundFaults::serverUnavailableAtStartUp_data()
{
    QTest::addColumn<ServerFault>("fault");
    QTest::newRow("no server") << ServerFault::Missing;
    QTest::newRow("server frozen") << ServerFault::Frozen;
}

// Lit with the default settings: the status blinks once a tone, silently.
void TestSoundFaults::serverUnavailableAtStartUp()
{
    QFETCH(ServerFault, fault);
    Scenario scenario;
    if (fault == ServerFault::Frozen) {
        QCOMPARE(scenario.server.start(), QString());
        QCOMPARE(scenario.server.freeze(), QString());
    }
    QCOMPARE(scenario.showWindow(), QString());
    RealWindow &window = *scenario.window;

    window.click(design::Button1);
    QTRY_VERIFY2_WITH_TIMEOUT(window.blinks->count() >= kBlinksToWatch,
                              qPrintable(scenario.describe()), kLongWaitMs);
    QVERIFY(!window.sink.status().streaming);
    QVERIFY2(window.handed.size() >= 4, qPrintable(scenario.describe()));
    const std::vector<std::int32_t> firstFour {
        window.handed[0].frequencyHz, window.handed[1].frequencyHz, window.handed[2].frequencyHz,
        window.handed[3].frequencyHz};
    QCOMPARE(firstFour, (std::vector<std::int32_t> {13000, 13156, 17305, 14012}));
    recovers(scenario);
}

void TestSoundFaults::serverFailsMidTone_data()
{
    QTest::addColumn<ServerFault>("fault");
    QTest::newRow("killed") << ServerFault::Killed;
    QTest::newRow("frozen") << ServerFault::Frozen;
}

// Lit with the longest tones, which are longer than the interval: one sounds at every moment,
// and the status blinks as each ends.
void TestSoundFaults::serverFailsMidTone()
{
    QFETCH(ServerFault, fault);
    Scenario scenario;
    QCOMPARE(scenario.server.start(), QString());
    QCOMPARE(scenario.showWindow(), QString());
    RealWindow &window = *scenario.window;

    window.click(design::CheckBox1);
    window.click(design::Button1);
    QTRY_VERIFY2_WITH_TIMEOUT(window.blinks->count() >= 1, qPrintable(scenario.describe()),
                              kLongWaitMs);
    // The stream plays on past the first tone's end: the fault comes in the middle of a tone.
    const std::uint64_t renderedAtFirstEnd = window.sink.status().renderedFrames;
    QTRY_VERIFY2_WITH_TIMEOUT(window.sink.status().streaming
                                  && window.sink.status().renderedFrames > renderedAtFirstEnd,
                              qPrintable(scenario.describe()), kLongWaitMs);

    const int blinksBefore = window.blinks->count();
    QCOMPARE(fault == ServerFault::Killed ? scenario.server.kill() : scenario.server.freeze(),
             QString());

    QTRY_VERIFY2_WITH_TIMEOUT(window.blinks->count() >= blinksBefore + kBlinksToWatch,
                              qPrintable(scenario.describe()), kLongWaitMs);
    // The sink no longer counts on the stream: lost, or stalled.
    QTRY_VERIFY2_WITH_TIMEOUT(!window.sink.status().streaming, qPrintable(scenario.describe()),
                              kLongWaitMs);
    recovers(scenario);
}

// What every fault leaves behind: nothing shown, no wait, and the coil heard again once it is lit
// again; then the window closes quietly.
void TestSoundFaults::recovers(Scenario &scenario)
{
    nothingShownAndNoWaits(scenario);
    if (QTest::currentTestFailed())
        return;
    heardAgainAfterRelighting(scenario);
    if (QTest::currentTestFailed())
        return;
    finish(scenario);
}

// No box opened, and at most a line as sound was lost and one as it was back were printed.
void TestSoundFaults::nothingShownAndNoWaits(const Scenario &scenario)
{
    QVERIFY2(scenario.boxes.boxes.isEmpty(), qPrintable(scenario.describe()));
    QVERIFY2(scenario.console.lines().size() <= 2, qPrintable(scenario.describe()));
}

// The server back, started afresh: put the coil out, choose the shortest tones and light it again
// while the null sink is recorded. The tones are heard again, at the pitches the coil asks for.
void TestSoundFaults::heardAgainAfterRelighting(Scenario &scenario)
{
    RealWindow &window = *scenario.window;
    if (scenario.server.running()) // frozen: started afresh
        QCOMPARE(scenario.server.kill(), QString());
    QCOMPARE(scenario.server.start(), QString());
    window.click(design::Button4);
    // The earlier lighting's last tone ends, and the stream rests once that tone has been played:
    // before the recording starts, so that none of its tones is taken for one of the new.
    QTRY_VERIFY2_WITH_TIMEOUT(window.toBeHeard.empty() && !window.sink.status().streaming,
                              qPrintable(scenario.describe()), kLongWaitMs);

    MonitorRecorder recorder(kShortestToneMs, scenario.server.clientEnvironment());
    std::vector<analysis::DetectedTone> heard;
    QObject::connect(&recorder, &MonitorRecorder::toneHeard, &recorder,
                     [&heard](const analysis::DetectedTone &tone) { heard.push_back(tone); });
    QCOMPARE(recorder.start(), QString());
    window.click(design::RadioButton1);
    const std::size_t firstTone = window.handed.size();
    const std::size_t firstKept = window.kept.size();
    window.click(design::Button1);
    const auto describeHeard = [&] {
        const PulseToneSink::Status counters = window.sink.status();
        QStringList asked;
        for (std::size_t i = firstTone; i < window.handed.size(); ++i)
            asked << QString::number(window.handed[i].frequencyHz);
        // A tone the recording lost is not the stream's.
        const QString lost = recorder.lost();
        return (lost.isEmpty() ? lost : lost + QStringLiteral("; "))
            + QStringLiteral("the stream played %1 tones (%2 late, %3 underflows) of the %4 Hz "
                             "asked for; %5")
                  .arg(counters.tonesScheduled)
                  .arg(counters.lateTones)
                  .arg(counters.underflows)
                  .arg(asked.join(QStringLiteral(", ")), analysis::describeTones(heard));
    };
    // Tones whose time passes while the new stream opens are not played late, but dropped: the
    // coil is heard again from a later one.
    QTRY_VERIFY2_WITH_TIMEOUT(heard.size() >= kTonesToRecord, qPrintable(describeHeard()),
                              kLongWaitMs);
    window.click(design::Button4);
    QTRY_VERIFY2_WITH_TIMEOUT(!window.sink.status().streaming, qPrintable(describeHeard()),
                              kLongWaitMs);
    // Withdrawn tones are not heard, nor are those the stream got too late or lost to a stall.
    const PulseToneSink::Status counters = window.sink.status();
    const auto played = static_cast<std::int64_t>(window.kept.size() - firstKept)
        - static_cast<std::int64_t>(counters.lateTones + counters.droppedTones);
    QTRY_VERIFY2_WITH_TIMEOUT(recorder.heardAll(played, kQuietTail), qPrintable(describeHeard()),
                              kLongWaitMs);
    QCOMPARE(recorder.stop(), QString());

    // Each tone heard is one the coil asked for since, in their order; a tone cut in two by an
    // underflow of the loaded machine is heard twice.
    std::size_t asked = firstTone;
    for (const analysis::DetectedTone &tone : heard) {
        while (asked < window.handed.size()
               && std::abs(tone.frequencyHz - window.handed[asked].frequencyHz) > 2.0)
            ++asked;
        QVERIFY2(asked < window.handed.size(),
                 qPrintable(QStringLiteral("%1 Hz is none of the tones asked for since, in their "
                                           "order; %2")
                                .arg(tone.frequencyHz, 0, 'f', 2)
                                .arg(describeHeard())));
    }
}

// Closes the window, then counts what the whole run printed, its end included.
void TestSoundFaults::finish(Scenario &scenario)
{
    scenario.window.reset();
    scenario.console.stop();
    nothingShownAndNoWaits(scenario);
}

QTEST_MAIN(TestSoundFaults)
#include "tst_soundfaults.moc"
