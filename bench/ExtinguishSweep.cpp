#include "ExtinguishSweep.h"

#include "BenchSupport.h"
#include "TimedRecorder.h"
#include "platform/PulseToneSink.h"
#include "platform/QtAlarm.h"
#include "platform/SystemClock.h"
#include "testsupport/AudioAnalysis.h"
#include "testsupport/PrivatePipeWire.h"
#include "testsupport/PrivateSoundServer.h"
#include "testsupport/RecordingSuspendBlocker.h"
#include "testsupport/RecordingToneSink.h"
#include "testsupport/ToneFinder.h"
#include "testsupport/ToneSinkTap.h"
#include "tone/Coil.h"
#include "tone/ToneEngine.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace quenvo::bench {

namespace {

using namespace std::chrono_literals;

constexpr int kRateHz = TimedRecorder::kRateHz;
constexpr std::int32_t kToneMs = 10;
constexpr std::int64_t kToneFrames = std::int64_t(kToneMs) * kRateHz / 1000;
constexpr std::int32_t kBaseHz = 13000;
// A tone's pitch as recorded is exact to a fraction of a hertz; the middle of one of several
// touching tones, a few milliseconds long, to a few hertz. Neighbouring offsets are rarely this
// close.
constexpr double kPitchToleranceHz = 20.0;
// A tone cut by the fade as it begins: too little of it to tell its pitch.
constexpr std::int64_t kFragmentFrames = 96;
constexpr int kLongWaitMs = 20'000; // a safety net only
constexpr auto kClickWake = 20ms; // before the click, to be there in time

struct Phase
{
    const char *name;
    int intervalMs;
    int clickMs; // from the start of the tone the click is timed by
};

// Across the whole tone cycle at 300 ms, and back to back.
constexpr std::array kPhases {
    Phase {"300 ms, 120 ms before a tone", 300, -120},
    Phase {"300 ms, 60 ms before a tone", 300, -60},
    Phase {"300 ms, 20 ms before a tone", 300, -20},
    Phase {"300 ms, 5 ms before a tone", 300, -5},
    Phase {"300 ms, at a tone's start", 300, 0},
    Phase {"300 ms, 5 ms into a tone", 300, 5},
    Phase {"300 ms, 100 ms after a tone", 300, 100},
    Phase {"back to back, 1 ms / 10 ms", 1, 5},
};

double ms(std::chrono::nanoseconds duration)
{
    return static_cast<double>(duration.count()) / 1e6;
}

// Waits in the event loop; says so when it waited in vain.
template<typename Condition> void waitFor(Condition condition, const char *what)
{
    if (!QTest::qWaitFor(condition, kLongWaitMs))
        std::fprintf(stderr, "waited %d ms in vain for %s\n", kLongWaitMs, what);
}

// One tone as heard: a run of the recording, or one tone's share of a run of touching tones.
struct HeardTone
{
    double onsetFrame = 0.0;
    double endFrame = 0.0;
    std::optional<double> frequencyHz; // none: too short to tell
};

// Energy of the recording around a frame: low where one tone fades out and the next in.
double energyAround(const std::vector<float> &samples, std::int64_t frame)
{
    constexpr std::int64_t kHalfWindow = 16;
    double sum = 0.0;
    for (std::int64_t i = std::max<std::int64_t>(frame - kHalfWindow, 0);
         i < std::min<std::int64_t>(frame + kHalfWindow, std::int64_t(samples.size())); ++i)
        sum += double(samples[std::size_t(i)]) * samples[std::size_t(i)];
    return sum;
}

HeardTone heardBetween(const std::vector<float> &samples, std::int64_t first, std::int64_t end)
{
    if (end - first < kFragmentFrames)
        return {double(first), double(end), std::nullopt};
    const std::span<const float> middle(samples.data() + first + (end - first) / 4,
                                        std::size_t((end - first) / 2));
    return {double(first), double(end), analysis::dominantFrequencyHz(middle, kRateHz)};
}

// The recording's tones. Touching tones whose fades a resampling server filled in make one run:
// it is cut where its energy dips, about a tone's length after the cut before.
std::vector<HeardTone> heardTones(const std::vector<float> &samples, bool backToBack)
{
    const std::vector<analysis::DetectedTone> runs = analysis::findTones(
        samples, kRateHz, kToneFrames, 1e-3f, backToBack ? analysis::kTouchingTonesGapFrames : 480);
    std::vector<HeardTone> tones;
    for (const analysis::DetectedTone &run : runs) {
        if (run.lengthFrames < kToneFrames * 3 / 2) {
            tones.push_back({run.onsetFrame, double(run.endFrame()),
                             run.lengthFrames < kFragmentFrames
                                 ? std::nullopt
                                 : std::optional<double>(run.frequencyHz)});
            continue;
        }
        std::int64_t first = run.firstFrame;
        while (run.endFrame() - first >= kToneFrames * 3 / 2) {
            std::int64_t cut = first + kToneFrames - kToneFrames / 4;
            for (std::int64_t at = cut + 1; at < first + kToneFrames + kToneFrames / 4; ++at) {
                if (energyAround(samples, at) < energyAround(samples, cut))
                    cut = at;
            }
            tones.push_back(heardBetween(samples, first, cut));
            first = cut;
        }
        tones.push_back(heardBetween(samples, first, run.endFrame()));
    }
    return tones;
}

struct KeptTone
{
    ScheduledTone tone;
    int lighting = 0;
};

// What one run of a phase gave: two lightings, each put out.
struct Outcome
{
    bool exact = false;
    QString fault; // why it was not
    std::array<double, 2> firstToneMs {}; // after the light click
    std::array<std::optional<double>, 2> latestOnsetMs; // after the extinguish click
    std::array<std::optional<double>, 2> soundEndMs; // after the extinguish click, if after it
};

// How far a heard tone is looked for among the kept tones ahead of the one due.
constexpr std::size_t kLookAhead = 64;

// Heard against kept against the sequence of offsets: the same pitches, in order, none missing,
// none repeated. Empty when exact; else what differs.
QString compareSequence(const std::vector<HeardTone> &heard, const std::vector<KeptTone> &kept)
{
    testing::RecordingToneSink unused;
    ToneEngine sequence(unused);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::int32_t expected = kBaseHz + std::int32_t(sequence.NextOffset(kOffsetRangeHz));
        if (kept[i].tone.frequencyHz != expected)
            return QStringLiteral("kept tone #%1 (lighting %2) is %3 Hz, offset #%1 is %4 Hz")
                .arg(i)
                .arg(kept[i].lighting)
                .arg(kept[i].tone.frequencyHz)
                .arg(expected);
    }
    const auto matches = [](const HeardTone &tone, const KeptTone &candidate) {
        return !tone.frequencyHz
            || std::abs(*tone.frequencyHz - candidate.tone.frequencyHz) <= kPitchToleranceHz;
    };
    QStringList unheard;
    int strays = 0;
    std::size_t next = 0;
    for (const HeardTone &tone : heard) {
        std::size_t at = next;
        while (at < kept.size() && at < next + kLookAhead && !matches(tone, kept[at]))
            ++at;
        if (at == kept.size() || at == next + kLookAhead) {
            ++strays; // not kept, or heard twice
            continue;
        }
        for (; next < at; ++next)
            unheard << QStringLiteral("#%1/%2").arg(next).arg(kept[next].lighting + 1);
        ++next;
    }
    const std::size_t notReached = kept.size() - next;
    if (unheard.isEmpty() && strays == 0 && notReached == 0)
        return {};
    return QStringLiteral("kept and not heard: %1%2; heard and not kept: %3")
        .arg(unheard.isEmpty() ? QStringLiteral("none") : unheard.join(u' '))
        .arg(notReached > 0 ? QStringLiteral(" and the last %1").arg(notReached) : QString())
        .arg(strays);
}

// Lit, put out at the phase, lit again a second later and put out after a few tones, on a stream
// that waits ready beforehand, as the program has it.
Outcome runPhase(const Phase &phase, const QProcessEnvironment &environment)
{
    Outcome outcome;
    const bool backToBack = phase.intervalMs < kToneMs;
    const std::size_t timedBy = backToBack ? 40 : 4;
    const int tonesAfter = backToBack ? 60 : 3;
    TimedRecorder recorder;
    if (!recorder.start(environment)) {
        outcome.fault = QStringLiteral("no recorder");
        return outcome;
    }
    QTest::qWait(300);
    PulseToneSink sink;
    testing::ToneSinkTap tap(sink);
    SystemClock clock;
    QtAlarm alarm;
    testing::RecordingSuspendBlocker suspendBlocker;
    Coil coil(tap, clock, alarm, suspendBlocker);
    std::vector<KeptTone> kept;
    int lighting = 0;
    std::array<SteadyTime, 2> lit;
    std::array<std::optional<SteadyTime>, 2> clicks;
    SteadyTime timedStart;
    const auto extinguish = [&] {
        clicks[std::size_t(lighting)] = SteadyClock::now();
        coil.extinguish();
    };
    // The timer wakes the event loop a little early, and the click waits out the rest: a timer
    // alone lands some milliseconds late, and the phase would drift.
    std::optional<SteadyTime> clickAt;
    QTimer clickTimer;
    clickTimer.setSingleShot(true);
    clickTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&clickTimer, &QTimer::timeout, [&] {
        while (SteadyClock::now() < *clickAt)
            std::this_thread::yield();
        extinguish();
    });
    tap.onPlay = [&](const ScheduledTone &tone) {
        kept.push_back({tone, lighting});
        if (lighting != 0 || kept.size() != timedBy)
            return;
        timedStart = tone.start;
        clickAt = tone.start + std::chrono::milliseconds(phase.clickMs);
        clickTimer.start(std::max(std::chrono::floor<std::chrono::milliseconds>(
                                      *clickAt - kClickWake - SteadyClock::now()),
                                  0ms));
    };
    tap.onWithdraw
        = [&kept](std::size_t count) { kept.resize(kept.size() - std::min(count, kept.size())); };
    int ended = 0;
    QObject::connect(&coil, &Coil::toneEnded, [&ended] { ++ended; });
    const LightSettings settings {std::uint32_t(phase.intervalMs), kToneMs, kBaseHz};

    sink.open();
    if (!QTest::qWaitFor([&] { return sink.state() == SoundPathMachine::State::Ready; },
                         kLongWaitMs)) {
        outcome.fault = QStringLiteral("the stream was not ready");
        return outcome;
    }
    lit[0] = SteadyClock::now();
    coil.light(settings);
    waitFor([&] { return clicks[0].has_value(); }, "the click");
    QTest::qWait(1000);
    lighting = 1;
    const int endedBefore = ended;
    lit[1] = SteadyClock::now();
    coil.light(settings);
    waitFor([&] { return ended >= endedBefore + tonesAfter; }, "the tones of the second lighting");
    extinguish();
    waitFor([&] { return !sink.status().streaming; }, "the stream to rest");
    QTest::qWait(1000); // what was heard last reaches the recording
    recorder.stop();
    if (!clicks[0]) {
        outcome.fault = QStringLiteral("never put out");
        return outcome;
    }

    const std::vector<HeardTone> heard = heardTones(recorder.samples, backToBack);
    for (std::size_t which = 0; which < 2; ++which) {
        const SteadyTime from = lit[which];
        const SteadyTime until = which == 0 ? lit[1] : SteadyTime::max();
        const auto inLighting = [&](const HeardTone &tone) {
            const SteadyTime at = recorder.heardAt(tone.onsetFrame);
            return at > from && at < until;
        };
        const auto first = std::ranges::find_if(heard, inLighting);
        outcome.firstToneMs[which]
            = first == heard.end() ? -1.0 : ms(recorder.heardAt(first->onsetFrame) - from);
        for (const HeardTone &tone : heard) {
            if (!inLighting(tone))
                continue;
            const double onsetMs = ms(recorder.heardAt(tone.onsetFrame) - *clicks[which]);
            if (onsetMs > 0.0)
                outcome.latestOnsetMs[which] = onsetMs;
            const double endMs = ms(recorder.heardAt(tone.endFrame) - *clicks[which]);
            if (endMs > 0.0)
                outcome.soundEndMs[which]
                    = std::max(outcome.soundEndMs[which].value_or(0.0), endMs);
        }
    }
    outcome.fault = compareSequence(heard, kept);
    outcome.exact = outcome.fault.isEmpty();
    const PulseToneSink::Status status = sink.status();
    const auto text = [](const std::optional<double> &valueMs) {
        return valueMs ? QStringLiteral("%1").arg(*valueMs, 0, 'f', 1) : QStringLiteral("none");
    };
    std::printf("  click %+6.1f ms: first tones %6.1f %6.1f ms after lighting; latest onsets %s "
                "%s ms, sound ends %s %s ms after the clicks; %zu kept, %zu heard; stream "
                "late %llu, dropped %llu, underflows %llu, coil dropped %llu; %s\n",
                ms(*clicks[0] - timedStart), outcome.firstToneMs[0], outcome.firstToneMs[1],
                qPrintable(text(outcome.latestOnsetMs[0])),
                qPrintable(text(outcome.latestOnsetMs[1])), qPrintable(text(outcome.soundEndMs[0])),
                qPrintable(text(outcome.soundEndMs[1])), kept.size(), heard.size(),
                static_cast<unsigned long long>(status.lateTones),
                static_cast<unsigned long long>(status.droppedTones),
                static_cast<unsigned long long>(status.underflows),
                static_cast<unsigned long long>(coil.droppedTones()),
                outcome.exact ? "exact" : qPrintable(outcome.fault));
    std::fflush(stdout);
    return outcome;
}

template<typename Server> int sweep(const ServerPlan &plan)
{
    Server server;
    if (const QString error = server.start(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    BusyProcesses busy(plan.busyLoops);
    std::printf("%s, %d busy loops; load %s\n", plan.pipeWire ? "PipeWire" : "PulseAudio",
                busy.count(), loadAverage().constData());
    int exact = 0;
    int sessions = 0;
    double worstOnsetMs = 0.0;
    std::vector<double> firstTones300;
    std::vector<double> firstTonesBackToBack;
    double worstEndBackToBack = 0.0;
    for (const Phase &phase : kPhases) {
        std::printf("%s (load %s)\n", phase.name, loadAverage().constData());
        for (int run = 0; run < plan.runs; ++run) {
            const Outcome outcome = runPhase(phase, server.clientEnvironment());
            ++sessions;
            exact += outcome.exact ? 1 : 0;
            for (std::size_t which = 0; which < 2; ++which) {
                worstOnsetMs = std::max(worstOnsetMs, outcome.latestOnsetMs[which].value_or(0.0));
                if (phase.intervalMs < kToneMs) {
                    firstTonesBackToBack.push_back(outcome.firstToneMs[which]);
                    worstEndBackToBack
                        = std::max(worstEndBackToBack, outcome.soundEndMs[which].value_or(0.0));
                } else {
                    firstTones300.push_back(outcome.firstToneMs[which]);
                }
            }
        }
    }
    const auto range = [](const std::vector<double> &values) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return QStringLiteral("%1 .. %2").arg(*low, 0, 'f', 1).arg(*high, 0, 'f', 1);
    };
    std::printf("%s, %d busy, load %s: %d of %d runs exact; latest onset after a click %.1f ms; "
                "first tones at 300 ms %s ms after lighting; back to back: first tones %s ms "
                "after lighting, sound ends at most %.1f ms after the click\n",
                plan.pipeWire ? "PipeWire" : "PulseAudio", busy.count(), loadAverage().constData(),
                exact, sessions, worstOnsetMs, qPrintable(range(firstTones300)),
                qPrintable(range(firstTonesBackToBack)), worstEndBackToBack);
    return 0;
}

} // namespace

int extinguishSweep(const ServerPlan &plan)
{
    return plan.pipeWire ? sweep<testing::PrivatePipeWire>(plan)
                         : sweep<testing::PrivateSoundServer>(plan);
}

} // namespace quenvo::bench
