// When the tones are heard, against the coil's time line: the real coil, tone sink and stream,
// lit and put out once, while the private sound server's null sink is recorded. Prints figures
// only.
//   scripts/with-test-services build/bench/bench_heard_time [tones] [interval_ms] [tone_ms]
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
#include "platform/PortAudioToneSink.h"
#include "platform/QtAlarm.h"
#include "platform/SystemClock.h"
#include "testsupport/PrivatePipeWire.h"
#include "testsupport/ToneFinder.h"
#include "testsupport/ToneSinkTap.h"
#include "tone/Coil.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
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
    bool start()
    {
        m_pipe = popen("parecord --device=nul.monitor --rate=96000 --channels=1 --format=s16le "
                       "--raw --latency-msec=5",
                       "r");
        if (!m_pipe)
            return false;
        m_reader = std::thread([this] { read(); });
        return true;
    }
    void stop()
    {
        if (!m_pipe)
            return;
        m_stopping = true;
        m_reader.join();
        pclose(m_pipe);
        m_pipe = nullptr;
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
        while (!m_stopping) {
            const std::size_t count = std::fread(buffer, sizeof buffer[0], 256, m_pipe);
            if (count == 0)
                break;
            const SteadyTime arrival = SteadyClock::now();
            for (std::size_t i = 0; i < count; ++i)
                samples.push_back(static_cast<float>(buffer[i]) / 32768.0f);
            m_arrivals.push_back({arrival, static_cast<std::int64_t>(samples.size())});
        }
    }

    FILE *m_pipe = nullptr;
    std::thread m_reader;
    std::atomic<bool> m_stopping {false};
    struct Arrival
    {
        SteadyTime at;
        std::int64_t samples = 0; // received by then
    };
    std::vector<Arrival> m_arrivals;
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

    quenvo::PortAudioToneSink sink;
    quenvo::testing::ToneSinkTap tap(sink);
    quenvo::SystemClock clock;
    quenvo::QtAlarm alarm;
    quenvo::Coil coil(tap, clock, alarm);
    struct Lighting
    {
        SteadyTime lit;
        std::vector<quenvo::ScheduledTone> handed;
        quenvo::StreamCounters counters;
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
        lightings.back().counters = sink.status().counters;
        QTest::qWait(300);
    }
    recorder.stop();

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

    quenvo::PortAudioToneSink sink;
    quenvo::testing::ToneSinkTap tap(sink);
    std::vector<quenvo::ScheduledTone> kept; // handed over and not withdrawn
    quenvo::SystemClock clock;
    quenvo::QtAlarm alarm;
    quenvo::Coil coil(tap, clock, alarm);
    tap.onWithdraw = [&kept](SteadyTime from) {
        std::erase_if(kept,
                      [from](const quenvo::ScheduledTone &tone) { return tone.start >= from; });
    };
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
    const quenvo::PortAudioToneSink::Status status = sink.status();
    recorder.stop();

    const std::int64_t toneFrames = std::int64_t(toneMs) * kRateHz / 1000;
    const std::int64_t minGapFrames
        = toneMs >= intervalMs ? quenvo::analysis::kTouchingTonesGapFrames : 480;
    const std::vector<quenvo::analysis::DetectedTone> heard
        = quenvo::analysis::findTones(recorder.samples, kRateHz, toneFrames, 1e-3f, minGapFrames);
    const auto heardAt = heardClock(recorder);
    std::printf("lit at %d ms intervals, %d ms tones; stream at %d Hz: %llu scheduled, %llu late, "
                "%llu dropped, %llu underflows, %llu re-anchors; coil dropped %llu\n",
                intervalMs, toneMs, status.sampleRateHz,
                static_cast<unsigned long long>(status.counters.tonesScheduled),
                static_cast<unsigned long long>(status.counters.lateTones),
                static_cast<unsigned long long>(status.counters.droppedTones),
                static_cast<unsigned long long>(status.counters.underflows),
                static_cast<unsigned long long>(status.counters.reanchors),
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
