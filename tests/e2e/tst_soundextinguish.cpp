#include "platform/PulseToneSink.h"
#include "platform/QtAlarm.h"
#include "platform/SystemClock.h"
#include "testsupport/BothSoundServers.h"
#include "testsupport/MonitorRecorder.h"
#include "testsupport/PrivatePipeWire.h"
#include "testsupport/PrivateSoundServer.h"
#include "testsupport/RecordingRetake.h"
#include "testsupport/RecordingSuspendBlocker.h"
#include "testsupport/RecordingToneSink.h"
#include "testsupport/Tolerances.h"
#include "testsupport/ToneSinkTap.h"
#include "tone/Coil.h"

#include <QTest>
#include <QTimer>

#include <array>
#include <optional>
#include <vector>

using namespace quenvo;
using namespace quenvo::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kLongWaitMs = 30'000; // a safety net only
constexpr int kRateHz = MonitorRecorder::kRateHz;
constexpr std::int32_t kBaseHz = 13000;
// Recorded pitches are exact to a fraction of a hertz; a tone cut by the stop after a millisecond
// or two is not.
constexpr double kPitchToleranceHz = 2.0;
constexpr double kCutPitchToleranceHz = 300.0;
constexpr std::int64_t kFragmentFrames = 96;
// What the server may have read ahead of what it plays when the coil goes out: at most what the
// stream asks it to hold, and the rewrite's own margin. A tone that begins within this of the
// click is on its way, and heard.
constexpr auto kStopTime = PulseToneSink::kTargetLength + PulseToneSink::kRewriteMargin;

enum class ServerKind { PulseAudio, PipeWire };

double framesIn(std::chrono::nanoseconds duration)
{
    return static_cast<double>(duration.count()) * kRateHz / 1e9;
}

struct KeptTone
{
    ScheduledTone tone;
    int lighting = 0;
};

// A recorded tone and the tone kept by the coil it is, by pitch and in order.
struct HeardTone
{
    analysis::DetectedTone recorded;
    std::size_t kept = 0;
};

// Either private server, started, with the recorder of its null sink.
class Server
{
public:
    explicit Server(ServerKind kind)
    {
        if (kind == ServerKind::PulseAudio)
            m_pulse.emplace();
        else
            m_pipewire.emplace();
    }
    QString start() { return m_pulse ? m_pulse->start() : m_pipewire->start(); }
    QProcessEnvironment clientEnvironment() const
    {
        return m_pulse ? m_pulse->clientEnvironment() : m_pipewire->clientEnvironment();
    }

private:
    std::optional<PrivateSoundServer> m_pulse;
    std::optional<PrivatePipeWire> m_pipewire;
};

} // namespace

Q_DECLARE_METATYPE(ServerKind)

// The coil lit, put out at a chosen moment between its tones, and lit again, on the program's own
// sink against a private PulseAudio and a private PipeWire, recording their null sinks. Across
// both lightings the pitches heard are the offset sequence, none repeated: a tone is heard after
// the click only if the sink kept it, having it already on its way, and then the coil reports it
// and does not play it again. Nothing begins later than the stop time after the moment the
// stream could stop (the click, or the end of the tone sounding then). Places come from the
// recording and the stream's time line: the click's sample is placed from the last tone heard
// before it.
class TestSoundExtinguish : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareBothSoundServers(); }

    void extinguishAndLightAgain_data()
    {
        QTest::addColumn<ServerKind>("kind");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("clickMs"); // from the start of the tone the click is timed by
        const int withinStop = int(kStopTime.count()) / 2;
        const int beyondStop = int(kStopTime.count()) + 20;
        for (const auto &[kind, server] : {std::pair {ServerKind::PulseAudio, "PulseAudio"},
                                           std::pair {ServerKind::PipeWire, "PipeWire"}}) {
            QTest::addRow("%s, well before a tone", server) << kind << 300 << -150;
            QTest::addRow("%s, just beyond the stop time before it", server)
                << kind << 300 << -beyondStop;
            QTest::addRow("%s, within the stop time before it", server)
                << kind << 300 << -withinStop;
            QTest::addRow("%s, during a tone", server) << kind << 300 << 5;
            QTest::addRow("%s, back to back", server) << kind << 1 << 5;
        }
    }

    void extinguishAndLightAgain()
    {
        QFETCH(ServerKind, kind);
        QFETCH(int, intervalMs);
        QFETCH(int, clickMs);
        retakeWhileRecordingLost(
            [&](QString *lost) { lightPutOutAndLightAgain(kind, intervalMs, clickMs, lost); });
    }

private:
    // Checks one run, unless its recording lost samples: then `lost` says what.
    void lightPutOutAndLightAgain(ServerKind kind, int intervalMs, int clickMs, QString *lost)
    {
        const LightSettings settings {std::uint32_t(intervalMs), 10, kBaseHz};
        const bool backToBack = intervalMs < settings.toneLengthMs;
        // The tone the click is timed by, and how many end after lighting again: about a
        // second's worth of tones at either interval.
        const std::size_t timedBy = backToBack ? 60 : 4;
        const int tonesAfter = backToBack ? 60 : 3;

        Server server(kind);
        QCOMPARE(server.start(), QString());
        MonitorRecorder recorder(settings.toneLengthMs, server.clientEnvironment());
        std::vector<analysis::DetectedTone> recorded;
        connect(&recorder, &MonitorRecorder::toneHeard,
                [&recorded](const analysis::DetectedTone &tone) { recorded.push_back(tone); });
        QCOMPARE(recorder.start(), QString());

        PulseToneSink sink;
        ToneSinkTap tap(sink);
        SystemClock clock;
        QtAlarm alarm;
        RecordingSuspendBlocker suspendBlocker;
        Coil coil(tap, clock, alarm, suspendBlocker);
        std::vector<KeptTone> kept;
        int lighting = 1;
        std::array<std::optional<SteadyTime>, 2> clicks; // putting out each lighting
        std::array<SteadyTime, 2> lit; // lighting
        const auto extinguish = [&] {
            clicks[std::size_t(lighting - 1)] = SteadyClock::now();
            coil.extinguish();
        };
        SteadyTime timedStart;
        QTimer clickTimer;
        clickTimer.setSingleShot(true);
        clickTimer.setTimerType(Qt::PreciseTimer);
        connect(&clickTimer, &QTimer::timeout, extinguish);
        tap.onPlay = [&](const ScheduledTone &tone) {
            kept.push_back({tone, lighting});
            if (lighting != 1 || kept.size() != timedBy)
                return;
            timedStart = tone.start;
            clickTimer.start(
                std::max(std::chrono::ceil<std::chrono::milliseconds>(
                             tone.start + std::chrono::milliseconds(clickMs) - SteadyClock::now()),
                         0ms));
        };
        tap.onWithdraw = [&kept](std::size_t count) {
            kept.resize(kept.size() - std::min(count, kept.size()));
        };
        int ended = 0;
        connect(&coil, &Coil::toneEnded, [&ended] { ++ended; });

        // Ready before lighting, as the program has it.
        sink.open();
        QTRY_VERIFY_WITH_TIMEOUT(sink.state() == SoundPathMachine::State::Ready, kLongWaitMs);
        lit[0] = SteadyClock::now();
        coil.light(settings);
        QTRY_VERIFY_WITH_TIMEOUT(clicks[0].has_value(), kLongWaitMs);
        QTest::qWait(1000);
        lighting = 2;
        const int endedBefore = ended;
        lit[1] = SteadyClock::now();
        coil.light(settings);
        QTRY_VERIFY_WITH_TIMEOUT(ended >= endedBefore + tonesAfter, kLongWaitMs);
        extinguish();
        QTRY_VERIFY_WITH_TIMEOUT(!sink.status().streaming, kLongWaitMs);
        QTest::qWait(1000); // what was heard last reaches the recording
        *lost = recorder.stop();
        if (!lost->isEmpty())
            return;
        const PulseToneSink::Status status = sink.status();
        const std::uint64_t droppedByStream = status.lateTones + status.droppedTones;
        qInfo(
            "the stream at %d Hz: %llu tones heard, %llu late, %llu dropped, %llu underflows, %llu "
            "time lines taken afresh; the server's latency %.1f ms",
            status.sampleRateHz, static_cast<unsigned long long>(status.tonesHeard),
            static_cast<unsigned long long>(status.lateTones),
            static_cast<unsigned long long>(status.droppedTones),
            static_cast<unsigned long long>(status.underflows),
            static_cast<unsigned long long>(status.reanchors),
            double(status.sinkLatencyUs) / 1000.0);

        // The coil: the tones it kept are the sequence, each reported as it ended. A tone the
        // coil dropped, held past its start on a loaded machine, uses its offset unheard.
        RecordingToneSink unused;
        ToneEngine sequence(unused);
        std::uint64_t skipped = 0;
        for (const KeptTone &k : kept) {
            std::int32_t expected = kBaseHz + std::int32_t(sequence.NextOffset(kOffsetRangeHz));
            while (k.tone.frequencyHz != expected && skipped < coil.droppedTones()) {
                ++skipped;
                expected = kBaseHz + std::int32_t(sequence.NextOffset(kOffsetRangeHz));
            }
            QCOMPARE(k.tone.frequencyHz, expected);
        }
        QCOMPARE(ended, int(kept.size()));

        // What was heard: tones kept, in order, none twice. The silence between the lightings
        // tells which lighting a tone was heard in.
        const std::size_t firstOfSecond = std::size_t(
            std::ranges::find_if(kept, [](const KeptTone &k) { return k.lighting == 2; })
            - kept.begin());
        std::vector<HeardTone> heard;
        const auto lightingEnds = [&recorded](std::size_t i) {
            return i + 1 == recorded.size()
                || recorded[i + 1].firstFrame - recorded[i].endFrame() > kRateHz / 2;
        };
        for (std::size_t i = 0; i < recorded.size(); ++i) {
            const analysis::DetectedTone &tone = recorded[i];
            std::size_t match = heard.empty() ? 0 : heard.back().kept + 1;
            const bool newLighting
                = heard.empty() || tone.firstFrame - heard.back().recorded.endFrame() > kRateHz / 2;
            if (newLighting && !heard.empty())
                match = std::max(match, firstOfSecond);
            // Within a lighting one stream plays every tone, each where the time line puts it:
            // the tone before places this one.
            const auto placed = [&](const KeptTone &candidate) {
                if (newLighting)
                    return true;
                const HeardTone &previous = heard.back();
                const double due = double(previous.recorded.firstFrame)
                    + framesIn(candidate.tone.start - kept[previous.kept].tone.start);
                return std::abs(double(tone.firstFrame) - due) <= kPlaceToleranceFrames;
            };
            // The stop may cut the last tone of a lighting as it begins: too little of it to tell
            // its pitch.
            const bool fragment = tone.lengthFrames < kFragmentFrames && lightingEnds(i);
            const bool cut = tone.lengthFrames < settings.toneLengthMs * kRateHz / 1000 / 2;
            const double tolerance = cut ? kCutPitchToleranceHz : kPitchToleranceHz;
            const bool merged = tone.lengthFrames > 3 * settings.toneLengthMs * kRateHz / 1000 / 2;
            const auto pitched = [&](const KeptTone &candidate) {
                return fragment || merged
                    || std::abs(candidate.tone.frequencyHz - tone.frequencyHz) <= tolerance;
            };
            const auto search = [&](bool byPlace) {
                std::size_t at = match;
                while (at < kept.size() && !((!byPlace || placed(kept[at])) && pitched(kept[at])))
                    ++at;
                return at;
            };
            // A stream whose time line moved (an underflow) places what follows afresh.
            match = search(true) < kept.size() || fragment || merged ? search(true) : search(false);
            QVERIFY2(match < kept.size(),
                     qPrintable(QStringLiteral("heard a tone that was not kept, or not in its "
                                               "place: %1 Hz, %2 frames at frame %3")
                                    .arg(tone.frequencyHz, 0, 'f', 1)
                                    .arg(tone.lengthFrames)
                                    .arg(tone.firstFrame)));
            heard.push_back({tone, match});
            // Back to back, a resampling server may fill the dip between two tones: one run
            // holds both, placed by the first.
            const std::int64_t toneFrames = settings.toneLengthMs * kRateHz / 1000;
            for (std::int64_t more = (tone.lengthFrames + toneFrames / 2) / toneFrames - 1;
                 more > 0 && heard.back().kept + 1 < kept.size(); --more)
                heard.push_back({tone, heard.back().kept + 1});
        }

        // The stream stops at the click: a tone sounding then fades out.
        const auto stoppable = [&](int which) { return *clicks[std::size_t(which - 1)]; };
        // Where the first click falls in the recording, by the last tone heard before it.
        const SteadyTime click = *clicks[0];
        const auto before = std::find_if(heard.rbegin(), heard.rend(), [&](const HeardTone &h) {
            return kept[h.kept].lighting == 1 && kept[h.kept].tone.start <= click;
        });
        QVERIFY2(before != heard.rend(), "no tone was heard before the click");
        const double clickFrame
            = before->recorded.onsetFrame + framesIn(click - kept[before->kept].tone.start);
        const double stoppableFrame = clickFrame + framesIn(stoppable(1) - click);
        double latestOnsetMs = -1.0;
        double soundEndMs = 0.0;
        for (const HeardTone &h : heard) {
            if (kept[h.kept].lighting != 1)
                continue;
            soundEndMs = std::max(soundEndMs,
                                  (double(h.recorded.endFrame()) - clickFrame) * 1000.0 / kRateHz);
            if (h.recorded.onsetFrame <= clickFrame)
                continue;
            latestOnsetMs = (h.recorded.onsetFrame - clickFrame) * 1000.0 / kRateHz;
            QVERIFY2(
                h.recorded.onsetFrame - stoppableFrame
                    <= framesIn(kStopTime) + kPlaceToleranceFrames,
                qPrintable(QStringLiteral("a tone began %1 ms after the click, %2 ms after "
                                          "the stream could stop")
                               .arg(latestOnsetMs, 0, 'f', 1)
                               .arg((h.recorded.onsetFrame - stoppableFrame) * 1000.0 / kRateHz, 0,
                                    'f', 1)));
        }

        // Kept and not heard: tones due before a lighting's stream played its first tone (late
        // for the stream it opened with), or, back to back, tones that begin within the stop time
        // of the cut: they count as heard, but only the first is. None in between.
        std::size_t missedAtOpening = 0;
        std::size_t missedAfterClick = 0;
        QStringList missedLate;
        std::array<std::size_t, 2> firstHeard {kept.size(), kept.size()};
        for (const HeardTone &h : heard) {
            std::size_t &first = firstHeard[std::size_t(kept[h.kept].lighting - 1)];
            first = std::min(first, h.kept);
        }
        for (std::size_t i = 0, h = 0; i < kept.size(); ++i) {
            while (h < heard.size() && heard[h].kept < i)
                ++h;
            if (h < heard.size() && heard[h].kept == i)
                continue;
            const int which = kept[i].lighting;
            const SteadyTime putOut = *clicks[std::size_t(which - 1)];
            if (i < firstHeard[std::size_t(which - 1)]) {
                ++missedAtOpening;
                continue;
            }
            if (kept[i].tone.start > putOut && kept[i].tone.start < stoppable(which) + kStopTime) {
                ++missedAfterClick;
                continue;
            }
            // Otherwise only a tone the stream dropped as late, on a loaded machine, which it
            // counts.
            missedLate << QStringLiteral("tone %1 of lighting %2, due %3 ms from its click")
                              .arg(i)
                              .arg(which)
                              .arg(double((kept[i].tone.start - putOut).count()) / 1e6, 0, 'f', 1);
        }
        QVERIFY2(std::uint64_t(missedLate.size()) <= droppedByStream,
                 qPrintable(QStringLiteral("kept and not heard, beyond the %1 tones the stream "
                                           "dropped: %2")
                                .arg(droppedByStream)
                                .arg(missedLate.join(QStringLiteral("; ")))));
        if (!backToBack)
            QCOMPARE(missedAfterClick, std::size_t(0));
        // Where each lighting's first tone kept falls on the time line, from its light click.
        std::array<double, 2> firstToneMs {-1.0, -1.0};
        for (const int which : {1, 2}) {
            const auto first = std::ranges::find_if(
                kept, [which](const KeptTone &k) { return k.lighting == which; });
            if (first != kept.end())
                firstToneMs[std::size_t(which - 1)]
                    = double((first->tone.start - lit[std::size_t(which - 1)]).count()) / 1e6;
        }
        qInfo("click %+.1f ms from the tone; latest onset after it %.1f ms, sound ended %.1f ms "
              "after it; %zu tones kept and heard, %zu kept and not heard after the clicks, %zu "
              "before the first heard (%llu dropped by the stream); first tones %.1f and %.1f ms "
              "after the light clicks",
              double((click - timedStart).count()) / 1e6, latestOnsetMs, soundEndMs, heard.size(),
              missedAfterClick, missedAtOpening, static_cast<unsigned long long>(droppedByStream),
              firstToneMs[0], firstToneMs[1]);
    }
};

QTEST_GUILESS_MAIN(TestSoundExtinguish)
#include "tst_soundextinguish.moc"
