#include "platform/PulseToneSink.h"
#include "platform/QtAlarm.h"
#include "platform/SystemClock.h"
#include "testsupport/BlinkCounter.h"
#include "testsupport/BothSoundServers.h"
#include "testsupport/MonitorRecorder.h"
#include "testsupport/Pactl.h"
#include "testsupport/PrivatePipeWire.h"
#include "testsupport/PrivateSoundServer.h"
#include "testsupport/RecordingRetake.h"
#include "testsupport/RecordingSuspendBlocker.h"
#include "testsupport/RecordingUrlOpener.h"
#include "testsupport/StderrCapture.h"
#include "testsupport/Tolerances.h"
#include "testsupport/ToneSinkTap.h"
#include "ui/Unit1.h"
#include "ui/WindowDesign.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace quenvo;
using namespace quenvo::testing;
using namespace std::chrono_literals;
using quenvo::testing::MonitorRecorder;
using quenvo::testing::PrivatePipeWire;
using quenvo::testing::PrivateSoundServer;
using quenvo::testing::RecordingUrlOpener;
using quenvo::testing::runPactl;
using quenvo::testing::ToneSinkTap;

namespace {

// A safety net only: servers start in about a second, tones come every 300 ms.
constexpr int kLongWaitMs = 30'000;
constexpr auto kInterval = 300ms; // the window's initial interval
constexpr std::int32_t kToneMs = 10; // the sawtooth option
constexpr int kTonesBefore = 3;
constexpr int kTonesAfter = 6;

double toMs(std::chrono::nanoseconds duration)
{
    return static_cast<double>(duration.count()) / 1e6;
}

enum class ServerKind { PulseAudio, PipeWire };
enum class Fault { SinkSuspended, KilledAndRestarted, Stopped, StartedAfterLighting };

// Either server, faulted in the ways a desktop meets.
class Server
{
public:
    virtual ~Server() = default;
    virtual QString start() = 0;
    virtual QString kill() = 0;
    virtual QString freeze() = 0;
    virtual QString thaw() = 0;
    virtual QProcessEnvironment clientEnvironment() const = 0;
};

// A Server on one of the private sound servers of the test support.
template<typename Private> class ServerOf final : public Server
{
public:
    QString start() override { return m_server.start(); }
    QString kill() override { return m_server.kill(); }
    QString freeze() override { return m_server.freeze(); }
    QString thaw() override { return m_server.thaw(); }
    QProcessEnvironment clientEnvironment() const override { return m_server.clientEnvironment(); }

private:
    Private m_server;
};

// The tones heard on the null sink's monitor. A recording does not outlive the fault: a killed
// server ends it, and PipeWire's monitor stays silent after a suspend.
class Recording
{
public:
    explicit Recording(const Server &server) : m_recorder(kToneMs, server.clientEnvironment())
    {
        QObject::connect(&m_recorder, &MonitorRecorder::toneHeard,
                         [this](const analysis::DetectedTone &tone) { tones.push_back(tone); });
    }
    QString start() { return m_recorder.start(); }
    QString stop() { return m_recorder.stop(); }

    std::vector<analysis::DetectedTone> tones;

private:
    MonitorRecorder m_recorder;
};

// The recorded tones, each matched by its pitch to one the coil handed over, in order. Returns
// what is wrong, or an empty string; *firstStart: the start of the first matched tone.
QString checkRhythmAndPitch(const std::vector<analysis::DetectedTone> &recorded,
                            const std::vector<ScheduledTone> &handed, SteadyTime *firstStart,
                            double *worstMs)
{
    // Recorded pitches are exact to a fraction of a hertz. The sequence has tones 16 Hz apart
    // eight tones from each other (the 14th and the 22nd), which 20 Hz took for one.
    constexpr double kPitchToleranceHz = 2.0;
    std::size_t next = 0;
    std::optional<std::pair<double, SteadyTime>> previous; // recorded onset in s, its start
    QStringList report;
    *worstMs = 0.0;
    for (const analysis::DetectedTone &tone : recorded) {
        const double onsetS = tone.onsetFrame / MonitorRecorder::kRateHz;
        // Tones come an interval apart: closer, one was heard twice, or in two pieces.
        if (previous && onsetS - previous->first < toMs(kInterval) / 2000.0)
            return QStringLiteral("tones of %1 and %2 Hz heard %3 ms apart, at %4 s")
                .arg(handed[next - 1].frequencyHz)
                .arg(tone.frequencyHz, 0, 'f', 1)
                .arg((onsetS - previous->first) * 1000.0, 0, 'f', 1)
                .arg(onsetS, 0, 'f', 3);
        const auto match = std::find_if(
            handed.begin() + static_cast<std::ptrdiff_t>(next), handed.end(),
            [&](const ScheduledTone &candidate) {
                return std::abs(candidate.frequencyHz - tone.frequencyHz) < kPitchToleranceHz;
            });
        if (match == handed.end())
            return QStringLiteral("a tone of %1 Hz at %2 s was not handed over after the one "
                                  "before (at %3 s)")
                .arg(tone.frequencyHz, 0, 'f', 1)
                .arg(onsetS, 0, 'f', 3)
                .arg(previous ? previous->first : 0.0, 0, 'f', 3);
        next = static_cast<std::size_t>(match - handed.begin()) + 1;
        if (!previous) {
            *firstStart = match->start;
        } else {
            const double heardMs = (onsetS - previous->first) * 1000.0;
            const double dueMs = toMs(match->start - previous->second);
            *worstMs = std::max(*worstMs, std::abs(heardMs - dueMs));
            report
                << QStringLiteral("%1 ms (due %2)").arg(heardMs, 0, 'f', 1).arg(dueMs, 0, 'f', 1);
            if (std::abs(heardMs - dueMs) > toMs(kRhythmTolerance))
                return QStringLiteral("tones heard %1").arg(report.join(u", "));
        }
        previous = {onsetS, match->start};
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(ServerKind)
Q_DECLARE_METATYPE(Fault)

// The lit coil against the sound servers desktops run, each faulted as desktops meet it: the sink
// suspended, the server killed and started again, stopped for a while, or started only after the
// coil was lit. Sound comes back without relighting, at the coil's rhythm and pitches, none
// bunched, none heard twice or in two pieces; the window answers its events all the while; the
// console says what happened.
class TestSoundHealing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareBothSoundServers(); }

    void soundComesBack_data()
    {
        QTest::addColumn<ServerKind>("kind");
        QTest::addColumn<Fault>("fault");
        // What the console says as the sound goes: the line starts with this. Empty: nothing is
        // said, as the stream plays on.
        QTest::addColumn<QString>("silent");
        const QString stalled = QStringLiteral("quenvo: sound output stopped answering;");
        for (const auto &[kind, server] : {std::pair {ServerKind::PulseAudio, "PulseAudio"},
                                           std::pair {ServerKind::PipeWire, "PipeWire"}}) {
            // PipeWire drives a stream whose sink is suspended on without it, at the same pace:
            // nothing the stream reports shows the silence.
            QTest::addRow("%s, sink suspended 2 s", server)
                << kind << Fault::SinkSuspended
                << (kind == ServerKind::PipeWire ? QString() : stalled);
            QTest::addRow("%s, killed and restarted", server)
                << kind << Fault::KilledAndRestarted
                << QStringLiteral("quenvo: sound output lost;");
            QTest::addRow("%s, stopped 3 s", server) << kind << Fault::Stopped << stalled;
            QTest::addRow("%s, started after lighting", server)
                << kind << Fault::StartedAfterLighting
                << QStringLiteral("quenvo: no sound output (");
        }
    }

    void soundComesBack()
    {
        QFETCH(ServerKind, kind);
        QFETCH(Fault, fault);
        QFETCH(QString, silent);
        retakeWhileRecordingLost([&](QString *lost) { faultAndHeal(kind, fault, silent, lost); });
    }

private:
    // Checks one run, unless a recording of it lost samples: then `lost` says what.
    void faultAndHeal(ServerKind kind, Fault fault, const QString &silent, QString *lost)
    {
        std::unique_ptr<Server> server;
        if (kind == ServerKind::PulseAudio)
            server = std::make_unique<ServerOf<PrivateSoundServer>>();
        else
            server = std::make_unique<ServerOf<PrivatePipeWire>>();
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        if (fault != Fault::StartedAfterLighting) {
            const QString error = server->start();
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }

        StderrCapture console(directory.filePath(QStringLiteral("console.txt")));
        QVERIFY(console.valid());
        PulseToneSink sink;
        ToneSinkTap tap(sink);
        std::vector<ScheduledTone> handed;
        tap.onPlay = [&handed](const ScheduledTone &tone) { handed.push_back(tone); };
        SystemClock clock;
        QtAlarm alarm;
        RecordingUrlOpener opener;
        RecordingSuspendBlocker suspendBlocker;
        TForm1 window(tap, clock, alarm, suspendBlocker, opener);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto control = [&window](const design::Control &which) {
            return window.findChild<QWidget *>(QString::fromLatin1(which.name));
        };
        auto *status = qobject_cast<BlinkingLabel *>(control(design::Label2));
        QVERIFY(status && control(design::RadioButton1));
        BlinkCounter blinks(*status);
        QTest::mouseClick(control(design::RadioButton1), Qt::LeftButton);
        QTest::mouseClick(control(design::Button1), Qt::LeftButton);

        if (fault != Fault::StartedAfterLighting) {
            Recording before(*server);
            QCOMPARE(before.start(), QString());
            QTRY_VERIFY_WITH_TIMEOUT(before.tones.size() >= kTonesBefore, kLongWaitMs);
            *lost = before.stop();
            if (!lost->isEmpty())
                return;
        }

        const int blinksBefore = blinks.count();
        switch (fault) {
        case Fault::SinkSuspended:
            QCOMPARE(runPactl(server->clientEnvironment(), {"suspend-sink", "nul", "1"}),
                     QString());
            QTest::qWait(2000);
            QCOMPARE(runPactl(server->clientEnvironment(), {"suspend-sink", "nul", "0"}),
                     QString());
            break;
        case Fault::KilledAndRestarted:
            QCOMPARE(server->kill(), QString());
            QTest::qWait(500);
            QCOMPARE(server->start(), QString());
            break;
        case Fault::Stopped:
            QCOMPARE(server->freeze(), QString());
            QTest::qWait(3000);
            QCOMPARE(server->thaw(), QString());
            break;
        case Fault::StartedAfterLighting:
            QTest::qWait(1500);
            QCOMPARE(server->start(), QString());
            break;
        }
        const SteadyTime back = SteadyClock::now();
        const int blinksWhileAway = blinks.count() - blinksBefore;

        Recording after(*server);
        QCOMPARE(after.start(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(after.tones.size() >= kTonesAfter, kLongWaitMs);
        *lost = after.stop();
        if (!lost->isEmpty())
            return;
        QTest::mouseClick(control(design::Button4), Qt::LeftButton);
        const QStringList printed = console.lines();

        SteadyTime firstStart;
        double worstMs = 0.0;
        const QString rhythm = checkRhythmAndPitch(after.tones, handed, &firstStart, &worstMs);
        QVERIFY2(rhythm.isEmpty(), qPrintable(rhythm));
        qInfo("sound back %.0f ms after the server; rhythm within %.1f ms; %d blinks while away; "
              "%llu tones dropped",
              toMs(firstStart - back), worstMs, blinksWhileAway,
              static_cast<unsigned long long>(sink.status().droppedTones));
        // The window handled the coil's events all the while: no tick was dropped for want of
        // the UI thread, beyond what a busy machine holds it for, and the status blinked for
        // every tone that ended, also while the server was away.
        QVERIFY2(window.Timer1.droppedTones() <= kTicksDroppedByLoad,
                 qPrintable(QStringLiteral("%1 ticks dropped").arg(window.Timer1.droppedTones())));
        const auto ended = std::ranges::count_if(
            handed, [](const ScheduledTone &tone) { return tone.end() <= SteadyClock::now(); });
        QVERIFY2(blinks.count() >= ended - 1 && blinksWhileAway > 0,
                 qPrintable(QStringLiteral("%1 blinks (%2 while away) for %3 tones ended")
                                .arg(blinks.count())
                                .arg(blinksWhileAway)
                                .arg(ended)));
        // Each fault seen here silences the coil for two seconds or more: one line as the sound
        // goes, one as it is back.
        if (silent.isEmpty()) {
            QVERIFY2(printed.isEmpty(), qPrintable(printed.join(u'\n')));
        } else {
            QVERIFY2(printed.size() == 2 && printed[0].startsWith(silent)
                         && printed[0].endsWith(u"; tones are silent until it is back")
                         && printed[1] == u"quenvo: sound output is back",
                     qPrintable(printed.join(u'\n')));
        }
    }
};

QTEST_MAIN(TestSoundHealing)
#include "tst_soundhealing.moc"
