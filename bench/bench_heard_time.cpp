// When the tones are heard, against the coil's time line: the real coil, tone sink and stream,
// lit and put out once, while the private sound server's null sink is recorded. Prints figures
// only.
//   scripts/with-test-services build/bench/bench_heard_time [tones] [interval_ms] [tone_ms]
// Or put out at each phase between two tones, on a private PulseAudio or PipeWire of its own:
// the latest onset after the click, and when the sound ended.
//   build/bench/bench_heard_time extinguish pulseaudio|pipewire [runs]
// Or lit `count` times at 300 ms with 10 ms tones, each time on a stream opened as it is lit, on
// the server of scripts/with-test-services or on a private PipeWire: where each lighting's first
// tone is heard, against one interval after the click.
//   scripts/with-test-services build/bench/bench_heard_time --lightings count [pipewire]
//
// Where a recorded sample sits on the steady clock: the recorder asks for 5 ms fragments, which
// makes the null sink play out in 5 ms blocks, and each block reaches this process once the sink
// has rendered it, which is when it starts to be "heard" there, or up to a block before. So the
// earliest arrival of any sample, less its position in the recording, is the recording's origin,
// to within those 5 ms (and the pipe's few microseconds). It is taken over the two seconds around
// each tone, so that a block the sink once rendered early elsewhere in a long run does not move it.

#include "BenchSupport.h"
#include "platform/PulseToneSink.h"
#include "platform/QtAlarm.h"
#include "platform/SystemClock.h"
#include "testsupport/MonitorRecorder.h"
#include "testsupport/PrivatePipeWire.h"
#include "testsupport/PrivateSoundServer.h"
#include "testsupport/RecordingContinuity.h"
#include "testsupport/RecordingSuspendBlocker.h"
#include "testsupport/ToneFinder.h"
#include "testsupport/ToneSinkTap.h"
#include "tone/Coil.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quenvo::SteadyClock;
using quenvo::SteadyTime;

constexpr int kRateHz = 96000;

double ms(std::chrono::nanoseconds duration)
{
    return static_cast<double>(duration.count()) / 1e6;
}

// parecord's raw output, with the earliest arrival seen for any sample.
class Recorder
{
public:
    // Against the server `environment` names, or this process's.
    bool start(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        char *const arguments[]
            = {const_cast<char *>("parecord"),         const_cast<char *>("--device=nul.monitor"),
               const_cast<char *>("--rate=96000"),     const_cast<char *>("--channels=1"),
               const_cast<char *>("--format=s16le"),   const_cast<char *>("--raw"),
               const_cast<char *>("--latency-msec=5"), nullptr};
        // parecord reaches the server through PULSE_SERVER and leaves its cookie in HOME.
        std::vector<QByteArray> variables;
        for (const QString &variable : environment.toStringList())
            variables.push_back(variable.toLocal8Bit());
        std::vector<char *> envp;
        for (QByteArray &variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        const bool spawned
            = posix_spawnp(&m_pid, "parecord", &actions, nullptr, arguments, envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        if (spawned)
            quenvo::testing::prepareRecorder(m_pid, ends[0]);
        if (!spawned) {
            ::close(ends[0]);
            return false;
        }
        m_pipe = fdopen(ends[0], "r");
        if (!m_pipe) {
            ::close(ends[0]);
            ::kill(m_pid, SIGINT);
            ::waitpid(m_pid, nullptr, 0);
            return false;
        }
        m_reader = std::thread([this] { read(); });
        return true;
    }
    // Asks parecord to end as Ctrl+C would, and takes what it still writes: closing the pipe
    // under it instead makes it complain of a broken pipe. Whether no samples were lost on the
    // way; what was lost is printed.
    bool stop()
    {
        if (!m_pipe)
            return false;
        ::kill(m_pid, SIGINT);
        m_reader.join();
        std::fclose(m_pipe);
        m_pipe = nullptr;
        ::waitpid(m_pid, nullptr, 0);
        const QString lost = m_continuity.describe();
        if (!lost.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(lost));
        return lost.isEmpty();
    }

    // Steady time of sample 0, from the samples that arrived within a second of `sample`.
    SteadyTime originNear(double sample) const
    {
        std::optional<SteadyTime> origin;
        // In the order received, so by their sample counts.
        const auto first = std::ranges::lower_bound(
            m_arrivals, static_cast<std::int64_t>(sample) - kRateHz, {}, &Arrival::samples);
        for (auto arrival = first; arrival != m_arrivals.end()
             && static_cast<double>(arrival->samples) <= sample + kRateHz;
             ++arrival) {
            const SteadyTime candidate = arrival->at
                - std::chrono::nanoseconds(arrival->samples * 1'000'000'000 / kRateHz);
            if (!origin || candidate < *origin)
                origin = candidate;
        }
        return origin.value_or(SteadyTime {});
    }
    std::vector<float> samples;

private:
    void read()
    {
        std::int16_t buffer[256];
        for (;;) {
            const std::size_t count = std::fread(buffer, sizeof buffer[0], 256, m_pipe);
            if (count == 0)
                break;
            const SteadyTime arrival = SteadyClock::now();
            for (std::size_t i = 0; i < count; ++i)
                samples.push_back(static_cast<float>(buffer[i]) / 32768.0f);
            m_arrivals.push_back({arrival, static_cast<std::int64_t>(samples.size())});
            m_continuity.note(static_cast<std::int64_t>(samples.size()), arrival);
        }
    }

    pid_t m_pid = 0;
    FILE *m_pipe = nullptr;
    std::thread m_reader;
    struct Arrival
    {
        SteadyTime at;
        std::int64_t samples = 0; // received by then
    };
    std::vector<Arrival> m_arrivals;
    quenvo::analysis::RecordingContinuity m_continuity {kRateHz};
};

// Steady time at which a frame of the recording was heard.
std::function<SteadyTime(double)> heardClock(const Recorder &recorder)
{
    return [&recorder](double frame) {
        return recorder.originNear(frame)
            + std::chrono::nanoseconds(static_cast<std::int64_t>(frame * 1e9 / kRateHz));
    };
}

// Each lighting opens a stream of its own: its first callbacks set the time line the lighting's
// tones are placed on.
int measureLightings(int count, bool onPipeWire)
{
    constexpr int kIntervalMs = 300;
    constexpr int kToneMs = 10;
    constexpr int kTonesEach = 3;
    std::optional<quenvo::testing::PrivatePipeWire> pipeWire;
    if (onPipeWire) {
        pipeWire.emplace();
        if (const QString error = pipeWire->start(); !error.isEmpty()) {
            std::fprintf(stderr, "no PipeWire: %s\n", qPrintable(error));
            return 1;
        }
        // For parecord as for the stream.
        const QProcessEnvironment environment = pipeWire->clientEnvironment();
        for (const QString &name : environment.keys())
            qputenv(name.toLocal8Bit().constData(), environment.value(name).toLocal8Bit());
    }
    Recorder recorder;
    if (!recorder.start())
        return 1;
    std::this_thread::sleep_for(500ms);

    quenvo::PulseToneSink sink;
    quenvo::testing::ToneSinkTap tap(sink);
    quenvo::SystemClock clock;
    quenvo::QtAlarm alarm;
    quenvo::testing::RecordingSuspendBlocker suspendBlocker;
    quenvo::Coil coil(tap, clock, alarm, suspendBlocker);
    struct Lighting
    {
        SteadyTime lit;
        std::vector<quenvo::ScheduledTone> handed;
        quenvo::PulseToneSink::Status counters;
    };
    std::vector<Lighting> lightings;
    tap.onPlay = [&lightings](const quenvo::ScheduledTone &tone) {
        lightings.back().handed.push_back(tone);
    };
    int ended = 0;
    QObject::connect(&coil, &quenvo::Coil::toneEnded, [&ended] { ++ended; });
    for (int i = 0; i < count; ++i) {
        ended = 0;
        lightings.push_back({SteadyClock::now(), {}, {}});
        coil.light({kIntervalMs, kToneMs, 13000});
        if (!QTest::qWaitFor([&ended] { return ended >= kTonesEach; }, 10'000))
            std::fprintf(stderr, "lighting %d: %d tones ended within 10 s\n", i + 1, ended);
        coil.extinguish();
        if (!QTest::qWaitFor([&sink] { return !sink.status().streaming; }, 10'000))
            std::fprintf(stderr, "lighting %d: the stream was still open 10 s after\n", i + 1);
        lightings.back().counters = sink.status();
        QTest::qWait(300);
    }
    if (!recorder.stop())
        return 1;

    const std::vector<quenvo::analysis::DetectedTone> heard = quenvo::analysis::findTones(
        recorder.samples, kRateHz, std::int64_t(kToneMs) * kRateHz / 1000, 1e-3f, 480);
    const auto heardAt = heardClock(recorder);
    std::printf("%d lightings at %d ms, %d ms tones, on %s; load %s\n", count, kIntervalMs, kToneMs,
                onPipeWire ? "PipeWire" : "PulseAudio", quenvo::bench::loadAverage().constData());
    std::printf("%4s %12s %8s %9s %6s %5s %7s\n", "lit", "first_ms", "pitch", "reanchors", "late",
                "drop", "underf");
    std::vector<double> offsets;
    int off = 0;
    for (const Lighting &lighting : lightings) {
        const auto first = std::ranges::find_if(
            heard, [&](const auto &tone) { return heardAt(tone.onsetFrame) > lighting.lit; });
        if (first == heard.end() || lighting.handed.empty())
            continue;
        const double offsetMs = ms(heardAt(first->onsetFrame) - lighting.lit) - kIntervalMs;
        const auto sounded = std::ranges::find_if(lighting.handed, [&](const auto &tone) {
            return std::abs(tone.frequencyHz - first->frequencyHz) < 2.0;
        });
        const auto which = sounded - lighting.handed.begin();
        offsets.push_back(offsetMs);
        off += std::abs(offsetMs) > 10.0 || which != 0 ? 1 : 0;
        std::printf("%4zu %+12.2f %8s %9llu %6llu %5llu %7llu\n", offsets.size(), offsetMs,
                    which == 0 ? "first"
                        : sounded == lighting.handed.end()
                        ? "none"
                        : qPrintable(QStringLiteral("#%1").arg(which + 1)),
                    static_cast<unsigned long long>(lighting.counters.reanchors),
                    static_cast<unsigned long long>(lighting.counters.lateTones),
                    static_cast<unsigned long long>(lighting.counters.droppedTones),
                    static_cast<unsigned long long>(lighting.counters.underflows));
    }
    if (offsets.empty())
        return 1;
    const auto [low, high] = std::minmax_element(offsets.begin(), offsets.end());
    std::printf("first tone heard %+.2f .. %+.2f ms from one interval after lighting (median "
                "%+.2f) in %zu of %d lightings; %d off by more than 10 ms or not the first "
                "pitch\n",
                *low, *high, quenvo::bench::median(offsets), offsets.size(), count, off);
    return 0;
}

struct Phase
{
    const char *name;
    int intervalMs;
    int clickMs; // from the start of the fourth tone, or the fortieth back to back
};

// Lit on a stream opened beforehand, put out at the phase, and recorded until a second after.
void extinguishAt(const Phase &phase, const QProcessEnvironment &environment)
{
    constexpr int kToneMs = 10;
    const bool backToBack = phase.intervalMs < kToneMs;
    const std::size_t timedBy = backToBack ? 40 : 4;
    Recorder recorder;
    if (!recorder.start(environment))
        return;
    std::this_thread::sleep_for(300ms);
    quenvo::PulseToneSink sink;
    quenvo::testing::ToneSinkTap tap(sink);
    quenvo::SystemClock clock;
    quenvo::QtAlarm alarm;
    quenvo::testing::RecordingSuspendBlocker suspendBlocker;
    quenvo::Coil coil(tap, clock, alarm, suspendBlocker);
    std::vector<quenvo::ScheduledTone> kept;
    SteadyTime timedStart;
    std::optional<SteadyTime> click;
    tap.onPlay = [&](const quenvo::ScheduledTone &tone) {
        kept.push_back(tone);
        if (kept.size() != timedBy)
            return;
        timedStart = tone.start;
        QTimer::singleShot(std::max(std::chrono::ceil<std::chrono::milliseconds>(
                                        tone.start + std::chrono::milliseconds(phase.clickMs)
                                        - SteadyClock::now()),
                                    0ms),
                           Qt::PreciseTimer, [&] {
                               click = SteadyClock::now();
                               coil.extinguish();
                           });
    };
    tap.onWithdraw
        = [&kept](std::size_t count) { kept.resize(kept.size() - std::min(count, kept.size())); };
    int ended = 0;
    QObject::connect(&coil, &quenvo::Coil::toneEnded, [&ended] { ++ended; });
    const quenvo::LightSettings settings {static_cast<std::uint32_t>(phase.intervalMs), kToneMs,
                                          13000};
    sink.open();
    while (sink.state() != quenvo::SoundPathMachine::State::Ready)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    coil.light(settings);
    while (!click)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QEventLoop wait;
    QTimer::singleShot(1s, &wait, &QEventLoop::quit);
    wait.exec();
    if (!recorder.stop())
        return;

    const std::vector<quenvo::analysis::DetectedTone> heard
        = quenvo::analysis::findTones(recorder.samples, kRateHz, kToneMs * kRateHz / 1000, 1e-3f,
                                      backToBack ? quenvo::analysis::kTouchingTonesGapFrames : 480);
    const auto heardAt = heardClock(recorder);
    std::optional<double> latestOnsetMs;
    double soundEndMs = 0.0;
    int heardAfter = 0;
    for (const quenvo::analysis::DetectedTone &tone : heard) {
        soundEndMs = std::max(soundEndMs, ms(heardAt(double(tone.endFrame())) - *click));
        const double onsetMs = ms(heardAt(double(tone.firstFrame)) - *click);
        if (onsetMs > 0.0) {
            latestOnsetMs = onsetMs;
            ++heardAfter;
        }
    }
    const auto keptAfter = std::ranges::count_if(
        kept, [&](const quenvo::ScheduledTone &tone) { return tone.start > *click; });
    char latest[32] = "none";
    if (latestOnsetMs)
        std::snprintf(latest, sizeof latest, "%+.1f ms", *latestOnsetMs);
    std::printf("%-45s click %+6.1f ms: latest onset after it %s, sound ended %+.1f ms; %d "
                "began after it, %lld kept as heard; %d blinks for %zu kept\n",
                phase.name, ms(*click - timedStart), latest, soundEndMs, heardAfter,
                static_cast<long long>(keptAfter), ended, kept.size());
}

// Each phase `runs` times on a private server of the bench's own.
template<typename Server> int extinguishPhases(int runs)
{
    Server server;
    if (const QString error = server.start(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const int stopMs = static_cast<int>(quenvo::PulseToneSink::kTargetLength.count());
    const Phase phases[] = {
        {"300 ms: well before a tone (-150 ms)", 300, -150},
        {"300 ms: just beyond the stop time before it", 300, -(stopMs + 20)},
        {"300 ms: within the stop time before it", 300, -stopMs / 2},
        {"300 ms: during a tone (+5 ms)", 300, 5},
        {"back to back, 1 ms / 10 ms", 1, 5},
    };
    for (const Phase &phase : phases) {
        for (int run = 0; run < runs; ++run)
            extinguishAt(phase, server.clientEnvironment());
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc > 1 && argv[1] == std::string_view("--lightings")) {
        const int count = quenvo::bench::numberArgument(argc, argv, 2, -1);
        const bool pipeWire = argc == 4 && argv[3] == std::string_view("pipewire");
        if (count < 1 || argc > 4 || (argc == 4 && !pipeWire)) {
            std::fprintf(stderr, "usage: %s --lightings count [pipewire]\n", argv[0]);
            return 1;
        }
        return measureLightings(count, pipeWire);
    }
    if (argc > 1 && std::string_view(argv[1]) == "extinguish") {
        const bool pipewire = argc > 2 && std::string_view(argv[2]) == "pipewire";
        const int runs = quenvo::bench::numberArgument(argc, argv, 3, 5);
        if (argc > 4 || runs < 1
            || (argc > 2 && !pipewire && std::string_view(argv[2]) != "pulseaudio")) {
            std::fprintf(stderr, "usage: %s extinguish pulseaudio|pipewire [runs]\n", argv[0]);
            return 1;
        }
        std::printf("load %s\n", quenvo::bench::loadAverage().constData());
        return pipewire ? extinguishPhases<quenvo::testing::PrivatePipeWire>(runs)
                        : extinguishPhases<quenvo::testing::PrivateSoundServer>(runs);
    }
    const int toneCount = quenvo::bench::numberArgument(argc, argv, 1, 20);
    const int intervalMs = quenvo::bench::numberArgument(argc, argv, 2, 300);
    const int toneMs = quenvo::bench::numberArgument(argc, argv, 3, 10);
    if (argc > 4 || toneCount < 1 || intervalMs < 1 || toneMs < 1) {
        std::fprintf(stderr, "usage: %s [tones] [interval_ms] [tone_ms]\n", argv[0]);
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr, "%s: needs the sound server of scripts/with-test-services\n", argv[0]);
        return 1;
    }

    Recorder recorder;
    if (!recorder.start())
        return 1;
    std::this_thread::sleep_for(500ms);

    quenvo::PulseToneSink sink;
    quenvo::testing::ToneSinkTap tap(sink);
    std::vector<quenvo::ScheduledTone> kept; // handed over and not withdrawn
    quenvo::SystemClock clock;
    quenvo::QtAlarm alarm;
    quenvo::testing::RecordingSuspendBlocker suspendBlocker;
    quenvo::Coil coil(tap, clock, alarm, suspendBlocker);
    tap.onWithdraw
        = [&kept](std::size_t count) { kept.resize(kept.size() - std::min(count, kept.size())); };
    std::vector<SteadyTime> ends;
    SteadyTime lit;
    SteadyTime putOut;
    QObject::connect(&coil, &quenvo::Coil::toneEnded, [&] { ends.push_back(SteadyClock::now()); });
    // Put out in the middle of the last tone: it is to finish, the next is not to begin.
    tap.onPlay = [&](const quenvo::ScheduledTone &tone) {
        kept.push_back(tone);
        if (static_cast<int>(kept.size()) != toneCount)
            return;
        const SteadyTime middle = tone.start + std::chrono::milliseconds(toneMs / 2);
        QTimer::singleShot(
            std::chrono::ceil<std::chrono::milliseconds>(middle - SteadyClock::now()),
            Qt::PreciseTimer, [&] {
                putOut = SteadyClock::now();
                coil.extinguish();
                QTimer::singleShot(2s, &application, &QCoreApplication::quit);
            });
    };
    QTimer::singleShot(0, [&] {
        lit = SteadyClock::now();
        coil.light({static_cast<std::uint32_t>(intervalMs), toneMs, 13000});
    });
    application.exec();
    const quenvo::PulseToneSink::Status status = sink.status();
    if (!recorder.stop())
        return 1;

    const std::int64_t toneFrames = std::int64_t(toneMs) * kRateHz / 1000;
    const std::int64_t minGapFrames
        = toneMs >= intervalMs ? quenvo::analysis::kTouchingTonesGapFrames : 480;
    const std::vector<quenvo::analysis::DetectedTone> heard
        = quenvo::analysis::findTones(recorder.samples, kRateHz, toneFrames, 1e-3f, minGapFrames);
    const auto heardAt = heardClock(recorder);
    std::printf("lit at %d ms intervals, %d ms tones; stream at %d Hz: %llu scheduled, %llu late, "
                "%llu dropped, %llu underflows, %llu re-anchors; coil dropped %llu\n",
                intervalMs, toneMs, status.sampleRateHz,
                static_cast<unsigned long long>(status.tonesScheduled),
                static_cast<unsigned long long>(status.lateTones),
                static_cast<unsigned long long>(status.droppedTones),
                static_cast<unsigned long long>(status.underflows),
                static_cast<unsigned long long>(status.reanchors),
                static_cast<unsigned long long>(coil.droppedTones()));
    std::printf("handed over and kept: %zu tones; heard: %zu; put out %.1f ms after lighting\n",
                kept.size(), heard.size(), ms(putOut - lit));
    if (heard.empty() || kept.empty())
        return 1;
    std::printf(
        "first tone heard %+.2f ms from one interval after lighting\n",
        ms(heardAt(heard.front().onsetFrame) - (lit + std::chrono::milliseconds(intervalMs))));

    // Heard tones against the tones kept, by pitch and in order: tones the stream got too late
    // (those due while it opened) are not heard, and must not shift the pairs.
    struct Pair
    {
        const quenvo::analysis::DetectedTone &heard;
        std::size_t kept = 0;
    };
    std::vector<Pair> pairs;
    for (std::size_t next = 0; const quenvo::analysis::DetectedTone &tone : heard) {
        std::size_t k = next;
        while (k < kept.size() && std::abs(kept[k].frequencyHz - tone.frequencyHz) > 2.0)
            ++k;
        if (k == kept.size())
            continue;
        pairs.push_back({tone, k});
        next = k + 1;
    }
    std::vector<double> offsets;
    double worstSpacing = 0.0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        offsets.push_back(ms(heardAt(pairs[i].heard.onsetFrame) - kept[pairs[i].kept].start));
        if (i > 0) {
            const double spacingFrames = pairs[i].heard.onsetFrame - pairs[i - 1].heard.onsetFrame;
            const double expected
                = ms(kept[pairs[i].kept].start - kept[pairs[i - 1].kept].start) * kRateHz / 1000;
            worstSpacing = std::max(worstSpacing, std::abs(spacingFrames - expected));
        }
    }
    if (offsets.empty())
        return 1;
    const auto [low, high] = std::minmax_element(offsets.begin(), offsets.end());
    std::printf("heard onset - start: %+.2f .. %+.2f ms over %zu tones (%zu kept not heard); "
                "spacing off by at most %.3f samples\n",
                *low, *high, pairs.size(), kept.size() - pairs.size(), worstSpacing);

    // The status toggles at each kept tone's end on the time line: against the heard end.
    double worstBlink = 0.0;
    std::size_t blinks = 0;
    for (const Pair &pair : pairs) {
        if (pair.kept >= ends.size())
            break;
        const SteadyTime heardEnd
            = heardAt(pair.heard.onsetFrame + static_cast<double>(toneFrames));
        worstBlink = std::max(worstBlink, std::abs(ms(ends[pair.kept] - heardEnd)));
        ++blinks;
    }
    std::printf("status toggled within %.2f ms of the heard end, over %zu tones\n", worstBlink,
                blinks);

    int afterClick = 0;
    for (const quenvo::analysis::DetectedTone &tone : heard) {
        if (heardAt(tone.onsetFrame) > putOut)
            ++afterClick;
    }
    const quenvo::analysis::DetectedTone &last = heard.back();
    std::printf("put out in the middle of tone %d: %d tones began after the click; the last sound "
                "ended %.1f ms after it (heard %lld frames, peak %.3f in its last 2 ms)\n",
                toneCount, afterClick,
                ms(heardAt(static_cast<double>(last.firstFrame + last.lengthFrames)) - putOut),
                static_cast<long long>(last.lengthFrames), [&] {
                    const std::int64_t end = last.firstFrame + last.lengthFrames;
                    float peak = 0.0f;
                    for (std::int64_t i = std::max<std::int64_t>(end - 192, 0); i < end; ++i)
                        peak = std::max(peak, std::abs(recorder.samples[std::size_t(i)]));
                    return static_cast<double>(peak);
                }());
    return 0;
}
