#include "AudioAnalysis.h"
#include "PrivateSoundServer.h"
#include "fakes/ModalBoxCatcher.h"
#include "fakes/RecordingUrlOpener.h"
#include "platform/PortAudioToneOutput.h"
#include "platform/QtPeriodicTimer.h"
#include "tone/OffsetSequence.h"
#include "ui/Unit1.h"

#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace quenvo;
using namespace std::chrono_literals;
using quenvo::testing::MonitorRecorder;
using quenvo::testing::PrivateSoundServer;

namespace {

// Generous: the machine may be loaded, and a server takes seconds to stop.
constexpr int kLongWaitMs = 30'000;
constexpr std::int32_t kBaseFrequencyHz = 13000; // the slider's initial position
constexpr std::uint32_t kOffsetRangeHz = 5000;
constexpr auto kShortTone = 10ms; // RadioButton1
constexpr auto kLongestTone = 406ms; // CheckBox1: longer than the interval, so tones touch
constexpr auto kInterval = 300ms;
// How far into the second tone the server fails.
constexpr auto kIntoTheTone = 100ms;
constexpr int kBlinksToWatch = 8;
constexpr int kTonesToRecord = 4;
// Silence after the last tone before its recording counts as complete.
constexpr auto kQuietTail = 200ms;
// More than the device's buffer: what it plays lags the time line by the schedule delay and this.
constexpr auto kDeviceLag = PortAudioToneOutput::kScheduleDelay + 500ms;

double toMs(std::chrono::nanoseconds duration)
{
    return static_cast<double>(duration.count()) / 1e6;
}

// The tone the window asks for as its toneNumber-th (from 0): the base plus that offset.
std::int32_t expectedFrequencyHz(int toneNumber)
{
    OffsetSequence offsets;
    std::uint32_t offset = 0;
    for (int i = 0; i <= toneNumber; ++i)
        offset = offsets.NextOffset(kOffsetRangeHz);
    return kBaseFrequencyHz + static_cast<std::int32_t>(offset);
}

// What the program prints while this lives: stderr, sent to a file, and the Qt messages, which
// go to stderr in the program (and to the test log here).
class ConsoleCapture
{
public:
    explicit ConsoleCapture(QString path) : m_path(std::move(path))
    {
        std::fflush(stderr);
        const int file = ::open(QFile::encodeName(m_path).constData(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file < 0)
            return;
        m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (m_saved >= 0)
            ::dup2(file, STDERR_FILENO);
        ::close(file);
        s_qtMessages = &m_qtMessages;
        s_previousHandler = qInstallMessageHandler(&ConsoleCapture::noteQtMessage);
    }
    ~ConsoleCapture() { stop(); }
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    bool valid() const { return m_saved >= 0; }

    void stop()
    {
        if (m_saved < 0)
            return;
        qInstallMessageHandler(s_previousHandler);
        s_qtMessages = nullptr;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QStringList lines() const
    {
        QStringList lines = m_qtMessages;
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly)) {
            const QString printed = QString::fromLocal8Bit(file.readAll());
            lines += printed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        return lines;
    }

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

    QString m_path;
    int m_saved = -1;
    QStringList m_qtMessages;
};

// When the status label was shown or hidden, as isHidden() tells: showing the window shows the
// label as well, which is no blink.
class BlinkWatch : public QObject
{
public:
    explicit BlinkWatch(QWidget &label) : m_label(label), m_hidden(label.isHidden())
    {
        label.installEventFilter(this);
    }

    int count() const { return static_cast<int>(times.size()); }

    std::vector<SteadyTime> times;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
            && m_label.isHidden() != m_hidden) {
            m_hidden = m_label.isHidden();
            times.push_back(SteadyClock::now());
        }
        return false;
    }

private:
    QWidget &m_label;
    bool m_hidden;
};

// The longest the event loop went without running a short timer: how long something held the
// UI thread.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const SteadyTime now = SteadyClock::now();
            longest = std::max(longest, now - m_last - kPeriod);
            m_last = now;
        });
        m_timer.start(kPeriod);
    }

    void reset()
    {
        longest = std::chrono::nanoseconds(0);
        m_last = SteadyClock::now();
    }

    std::chrono::nanoseconds longest {0};

private:
    static constexpr std::chrono::milliseconds kPeriod {5};
    QTimer m_timer;
    SteadyTime m_last = SteadyClock::now();
};

// Passes everything on to the real output, noting the tones asked for and how long the output
// held the UI thread.
class ToneTap final : public ToneOutput
{
public:
    explicit ToneTap(ToneOutput &real) : m_real(real)
    {
        connect(&m_real, &ToneOutput::toneEnded, this, [this] {
            ++ended;
            lastEnd = SteadyClock::now();
            emit toneEnded();
        });
    }

    void play(const Tone &tone) override
    {
        frequencies.push_back(tone.frequencyHz);
        const SteadyTime before = SteadyClock::now();
        m_real.play(tone);
        longestPlay = std::max(longestPlay, SteadyClock::now() - before);
    }

    void release() override
    {
        const SteadyTime before = SteadyClock::now();
        m_real.release();
        longestRelease = std::max(longestRelease, SteadyClock::now() - before);
    }

    int played() const { return static_cast<int>(frequencies.size()); }

    std::vector<std::int32_t> frequencies;
    int ended = 0;
    SteadyTime lastEnd;
    std::chrono::nanoseconds longestPlay {0};
    std::chrono::nanoseconds longestRelease {0};

private:
    ToneOutput &m_real;
};

// The window as the program builds it: the real tone output and periodic timer; only the
// browser is a stand-in. The tap sits between the window and the output.
struct RealWindow
{
    RealWindow() { form->show(); }

    QWidget *control(const char *name) const
    {
        auto *found = form->findChild<QWidget *>(QString::fromLatin1(name));
        Q_ASSERT(found);
        return found;
    }
    void click(const char *name) const { QTest::mouseClick(control(name), Qt::LeftButton); }

    PortAudioToneOutput output;
    ToneTap tap {output};
    QtPeriodicTimer timer;
    RecordingUrlOpener opener;
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>(tap, opener, timer);
    BlinkWatch blinks {*control("Label2")};
};

// One run against a private server; torn down in reverse order, the server last.
struct Scenario
{
    PrivateSoundServer server;
    ConsoleCapture console {server.filePath(QStringLiteral("console.txt"))};
    ModalBoxCatcher boxes;
    StallMeter stalls;
    std::optional<RealWindow> window;
    QStringList notes; // for the log, once the console is no longer captured

    QString describeStall() const
    {
        return QStringLiteral("UI thread held at most %1 ms, play() at most %2 ms")
            .arg(toMs(stalls.longest), 0, 'f', 1)
            .arg(toMs(window ? window->tap.longestPlay : std::chrono::nanoseconds(0)), 0, 'f', 1);
    }

    QString describeBoxes() const
    {
        QStringList texts;
        for (const ModalBoxCatcher::Box &box : boxes.boxes)
            texts << QStringLiteral("\"%1\": %2").arg(box.caption, box.text);
        return QStringLiteral("boxes: %1").arg(texts.join(QStringLiteral("; ")));
    }
};

// The status blinks at its rhythm from toggle `from` on: the mean spacing is the period to within
// a quarter (ends sit on the time line, so lateness does not add up), and no toggle is held up
// for a second or more, as it would be by a UI thread waiting on the device.
QString checkRhythm(const std::vector<SteadyTime> &times, int from,
                    std::chrono::milliseconds period)
{
    const auto first = static_cast<std::size_t>(from);
    if (times.size() < first + 2)
        return QStringLiteral("too few toggles");
    QStringList gaps;
    std::chrono::nanoseconds longest {0};
    for (std::size_t i = first + 1; i < times.size(); ++i) {
        gaps << QString::number(toMs(times[i] - times[i - 1]), 'f', 0);
        longest = std::max(longest, times[i] - times[i - 1]);
    }
    const double meanMs
        = toMs(times.back() - times[first]) / static_cast<double>(times.size() - first - 1);
    const auto periodMs = static_cast<double>(period.count());
    if (std::abs(meanMs - periodMs) > periodMs / 4 || longest >= period + 1s)
        return QStringLiteral("toggles %1 ms apart, expected about %2")
            .arg(gaps.join(QStringLiteral(", ")))
            .arg(periodMs);
    return {};
}

// Waits in the event loop until `check` holds, trying it every `period`, and gives up at a deadline
// on the clock. For checks that cost something: QTRY_* tries every 50 ms and counts only its
// waits towards the time-out.
template<typename Check>
bool waitUntil(Check check, std::chrono::milliseconds timeout, std::chrono::milliseconds period)
{
    SteadyTime nextTry = SteadyClock::now();
    const bool held = QTest::qWaitFor(
        [&] {
            if (SteadyClock::now() < nextTry)
                return false;
            nextTry = SteadyClock::now() + period;
            return check();
        },
        static_cast<int>(timeout.count()));
    return held || check();
}

std::vector<analysis::DetectedTone> tonesIn(const analysis::Recording &recording)
{
    return analysis::findTones(recording.samples, recording.sampleRateHz,
                               kShortTone.count() * recording.sampleRateHz / 1000);
}

// Every tone, and the quiet after the last one, has reached the file.
bool recordedAll(const QString &wavPath, int toneCount)
{
    const std::optional<analysis::Recording> recording = analysis::readWav(wavPath);
    if (!recording)
        return false;
    const std::vector<analysis::DetectedTone> tones = tonesIn(*recording);
    if (tones.empty() || tones.size() < static_cast<std::size_t>(toneCount))
        return false;
    const std::int64_t lastEnd = tones.back().firstFrame + tones.back().lengthFrames;
    return static_cast<std::int64_t>(recording->samples.size()) - lastEnd
        >= kQuietTail.count() * recording->sampleRateHz / 1000;
}

QString describeTones(const analysis::Recording &recording,
                      const std::vector<analysis::DetectedTone> &tones)
{
    QStringList lines;
    for (const analysis::DetectedTone &tone : tones)
        lines << QStringLiteral("frame %1 +%2, %3 Hz")
                     .arg(tone.firstFrame)
                     .arg(tone.lengthFrames)
                     .arg(tone.frequencyHz, 0, 'f', 2);
    return QStringLiteral("%1 s recorded:\n  %2")
        .arg(static_cast<double>(recording.samples.size()) / recording.sampleRateHz, 0, 'f', 1)
        .arg(lines.join(QStringLiteral("\n  ")));
}

} // namespace

enum class ServerFault {
    Missing,
    Killed, // SIGKILL; SIGTERM ends it the same way for its clients
    Frozen, // SIGSTOP: connected, but answering nothing
};
Q_DECLARE_METATYPE(ServerFault)

// Sound-server faults met by the real window, the real PortAudio output and a sound server of
// the test's own: it is missing or frozen at start-up, or dies or freezes in the middle of a
// tone, and then comes back. The window never waits for the device, so the status blinks on;
// no box opens and at most one line is printed; once the coil is put out and lit again, it is
// heard again.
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
    void heardAgainAfterRelighting(Scenario &scenario);
    void finish(Scenario &scenario);
};

void TestSoundFaults::initTestCase()
{
    if (!PrivateSoundServer::installed()) {
        if (qEnvironmentVariable("QUENVO_REQUIRE_SOUND") == QLatin1String("1"))
            QFAIL("QUENVO_REQUIRE_SOUND=1 but pulseaudio, pactl or parecord is missing "
                  "(packages pulseaudio, pulseaudio-utils)");
        QSKIP("pulseaudio, pactl or parecord is missing (packages pulseaudio, pulseaudio-utils); "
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

// Lit with the default settings: the status blinks every 300 ms, silently.
void TestSoundFaults::serverUnavailableAtStartUp()
{
    QFETCH(ServerFault, fault);
    Scenario scenario;
    QVERIFY(scenario.server.valid());
    QVERIFY(scenario.console.valid());
    if (fault == ServerFault::Frozen) {
        QCOMPARE(scenario.server.start(), QString());
        QCOMPARE(scenario.server.freeze(), QString());
    }
    RealWindow &window = scenario.window.emplace();

    scenario.stalls.reset();
    window.click("Button1");
    QTRY_VERIFY2_WITH_TIMEOUT(window.blinks.count() >= kBlinksToWatch,
                              qPrintable(scenario.describeStall()), kLongWaitMs);
    QVERIFY2(scenario.stalls.longest < 1s, qPrintable(scenario.describeStall()));
    const QString rhythm = checkRhythm(window.blinks.times, 0, kInterval);
    QVERIFY2(rhythm.isEmpty(), qPrintable(rhythm));
    QVERIFY(!window.output.status().streaming);
    const std::vector<std::int32_t> firstFour(window.tap.frequencies.begin(),
                                              window.tap.frequencies.begin() + 4);
    QCOMPARE(firstFour, (std::vector<std::int32_t> {13000, 13156, 17305, 14012}));
    QVERIFY2(scenario.boxes.boxes.isEmpty(), qPrintable(scenario.describeBoxes()));
    QVERIFY2(scenario.console.lines().size() <= 1, qPrintable(scenario.console.describe()));
    scenario.notes << QStringLiteral("lit (%1): %2")
                          .arg(QString::fromLatin1(QTest::currentDataTag()),
                               scenario.describeStall());

    heardAgainAfterRelighting(scenario);
    if (QTest::currentTestFailed())
        return;
    finish(scenario);
}

void TestSoundFaults::serverFailsMidTone_data()
{
    QTest::addColumn<ServerFault>("fault");
    QTest::newRow("killed") << ServerFault::Killed;
    QTest::newRow("frozen") << ServerFault::Frozen;
}

// Lit with the longest tones, which are longer than the interval: one sounds at every moment,
// and the status blinks as each ends, every 406 ms.
void TestSoundFaults::serverFailsMidTone()
{
    QFETCH(ServerFault, fault);
    Scenario scenario;
    QVERIFY(scenario.server.valid());
    QVERIFY(scenario.console.valid());
    QCOMPARE(scenario.server.start(), QString());
    RealWindow &window = scenario.window.emplace();

    window.click("CheckBox1");
    window.click("Button1");
    QTRY_VERIFY_WITH_TIMEOUT(window.blinks.count() >= 1, kLongWaitMs);
    const SteadyTime firstEnd = window.blinks.times.front();
    QVERIFY(QTest::qWaitFor([&] { return SteadyClock::now() >= firstEnd + kIntoTheTone; }));
    const PortAudioToneOutput::Status before = window.output.status();
    QVERIFY2(before.streaming, qPrintable(scenario.console.describe()));
    QVERIFY(before.counters.renderedFrames > 0);

    const int blinksBefore = window.blinks.count();
    scenario.stalls.reset();
    QCOMPARE(fault == ServerFault::Killed ? scenario.server.kill() : scenario.server.freeze(),
             QString());

    QTRY_VERIFY2_WITH_TIMEOUT(window.blinks.count() >= blinksBefore + kBlinksToWatch,
                              qPrintable(scenario.describeStall()), kLongWaitMs);
    // The output has let go of the stream it lost.
    QTRY_VERIFY_WITH_TIMEOUT(!window.output.status().streaming, kLongWaitMs);
    QVERIFY2(scenario.stalls.longest < 1s, qPrintable(scenario.describeStall()));
    const QString rhythm = checkRhythm(window.blinks.times, blinksBefore - 1, kLongestTone);
    QVERIFY2(rhythm.isEmpty(), qPrintable(rhythm));
    QVERIFY2(scenario.boxes.boxes.isEmpty(), qPrintable(scenario.describeBoxes()));
    QVERIFY2(scenario.console.lines().size() <= 1, qPrintable(scenario.console.describe()));
    scenario.notes << QStringLiteral("server %1 mid-tone, until the stream was let go: %2")
                          .arg(QString::fromLatin1(QTest::currentDataTag()),
                               scenario.describeStall());

    heardAgainAfterRelighting(scenario);
    if (QTest::currentTestFailed())
        return;
    finish(scenario);
}

// The server back, started afresh: put the coil out, choose the shortest tones and light it again
// while the null sink is recorded. The tones are heard again, their pitches carrying on the
// sequence.
void TestSoundFaults::heardAgainAfterRelighting(Scenario &scenario)
{
    RealWindow &window = *scenario.window;
    if (scenario.server.running()) // frozen: started afresh
        QCOMPARE(scenario.server.kill(), QString());
    QCOMPARE(scenario.server.start(), QString());
    window.click("Button4");
    QTRY_COMPARE_WITH_TIMEOUT(window.tap.ended, window.tap.played(), kLongWaitMs);
    // A tone of the earlier lighting still sounds if a stream opens in time for it: the recording
    // starts once none can.
    const SteadyTime earlierTonesOut = window.tap.lastEnd + kDeviceLag;
    QVERIFY(QTest::qWaitFor([&] { return SteadyClock::now() >= earlierTonesOut; }));

    const QString wavPath = scenario.server.filePath(QStringLiteral("relit.wav"));
    MonitorRecorder recorder(scenario.server, wavPath);
    QCOMPARE(recorder.start(), QString());
    window.click("RadioButton1");
    const int firstTone = window.tap.played();
    window.click("Button1");
    QTRY_VERIFY_WITH_TIMEOUT(window.tap.ended >= firstTone + kTonesToRecord, kLongWaitMs);
    window.click("Button4");
    const int toneCount = window.tap.played() - firstTone;
    QTRY_VERIFY_WITH_TIMEOUT(!window.output.status().streaming, kLongWaitMs);
    const bool complete = waitUntil([&] { return recordedAll(wavPath, toneCount); },
                                    std::chrono::milliseconds(kLongWaitMs), kQuietTail);
    QCOMPARE(recorder.stop(), QString());

    const std::optional<analysis::Recording> recording = analysis::readWav(wavPath);
    QVERIFY(recording);
    const std::vector<analysis::DetectedTone> tones = tonesIn(*recording);
    QVERIFY2(complete && tones.size() == static_cast<std::size_t>(toneCount),
             qPrintable(QStringLiteral("%1 tones played; %2")
                            .arg(toneCount)
                            .arg(describeTones(*recording, tones))));
    for (int i = 0; i < toneCount; ++i) {
        const std::int32_t expectedHz = expectedFrequencyHz(firstTone + i);
        QVERIFY2(std::abs(tones[static_cast<std::size_t>(i)].frequencyHz - expectedHz) <= 2.0,
                 qPrintable(QStringLiteral("tone %1 should be %2 Hz; %3")
                                .arg(firstTone + 1 + i)
                                .arg(expectedHz)
                                .arg(describeTones(*recording, tones))));
    }
}

// Closes the window, then counts what the whole run printed, its end included.
void TestSoundFaults::finish(Scenario &scenario)
{
    const std::chrono::nanoseconds longestPlay = scenario.window->tap.longestPlay;
    const std::chrono::nanoseconds longestRelease = scenario.window->tap.longestRelease;
    const SteadyTime closing = SteadyClock::now();
    scenario.window.reset();
    const auto closeTook = SteadyClock::now() - closing;
    scenario.console.stop();
    const QStringList printed = scenario.console.lines();
    for (const QString &note : std::as_const(scenario.notes))
        qInfo("%s", qPrintable(note));
    qInfo("over the run, play() took at most %.1f ms, release() %.1f ms; closing the window "
          "%.1f ms; %s",
          toMs(longestPlay), toMs(longestRelease), toMs(closeTook),
          qPrintable(scenario.console.describe()));
    QVERIFY2(printed.size() <= 1, qPrintable(scenario.console.describe()));
    QVERIFY2(scenario.boxes.boxes.isEmpty(), qPrintable(scenario.describeBoxes()));
}

QTEST_MAIN(TestSoundFaults)
#include "tst_soundfaults.moc"
