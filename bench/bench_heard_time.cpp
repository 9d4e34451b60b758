// When the tones are heard, against the coil's time line: the real coil, tone sink and stream,
// lit and put out once, while the private sound server's null sink is recorded. Prints figures
// only.
//   scripts/with-test-services build/bench/bench_heard_time [tones] [interval_ms] [tone_ms]
//
// Where a recorded sample sits on the steady clock: the recorder asks for 5 ms fragments, which
// makes the null sink play out in 5 ms blocks, and each block reaches this process once the sink
// has rendered it, which is when it starts to be "heard" there, or up to a block before. So the
// earliest arrival of any sample, less its position in the recording, is the recording's origin,
// to within those 5 ms (and the pipe's few microseconds). It is taken over the two seconds around
// each tone, so that a block the sink once rendered early elsewhere in a long run does not move it.

#include "BenchSupport.h"
#include "core/Coil.h"
#include "platform/PortAudioToneSink.h"
#include "platform/QtAlarm.h"
#include "platform/SystemClock.h"
#include "testsupport/ToneFinder.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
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

// Between the coil and the real sink: keeps what the coil hands over and withdraws.
class Tap final : public quenvo::ToneSink
{
public:
    explicit Tap(quenvo::ToneSink &sink) : m_sink(sink) { }
    void prepare() override { m_sink.prepare(); }
    std::chrono::nanoseconds lead() const override { return m_sink.lead(); }
    void play(const quenvo::ScheduledTone &tone) override
    {
        tones.push_back(tone);
        m_sink.play(tone);
        if (handedOver)
            handedOver(tone);
    }
    void withdraw(SteadyTime from) override
    {
        std::erase_if(tones,
                      [from](const quenvo::ScheduledTone &tone) { return tone.start >= from; });
        m_sink.withdraw(from);
    }
    void release() override { m_sink.release(); }

    std::vector<quenvo::ScheduledTone> tones;
    std::function<void(const quenvo::ScheduledTone &)> handedOver;

private:
    quenvo::ToneSink &m_sink;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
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
    Tap tap(sink);
    quenvo::SystemClock clock;
    quenvo::QtAlarm alarm;
    quenvo::Coil coil(tap, clock, alarm);
    std::vector<SteadyTime> ends;
    SteadyTime lit;
    SteadyTime putOut;
    QObject::connect(&coil, &quenvo::Coil::toneEnded, [&] { ends.push_back(SteadyClock::now()); });
    // Put out in the middle of the last tone: it is to finish, the next is not to begin.
    tap.handedOver = [&](const quenvo::ScheduledTone &tone) {
        if (static_cast<int>(tap.tones.size()) != toneCount)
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
    const auto heardAt = [&](double frame) {
        return recorder.originNear(frame)
            + std::chrono::nanoseconds(static_cast<std::int64_t>(frame * 1e9 / kRateHz));
    };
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
                tap.tones.size(), heard.size(), ms(putOut - lit));
    if (heard.empty() || tap.tones.empty())
        return 1;
    std::printf(
        "first tone heard %+.2f ms from one interval after lighting\n",
        ms(heardAt(heard.front().onsetFrame) - (lit + std::chrono::milliseconds(intervalMs))));

    // Heard onsets against the starts on the coil's time line, in order.
    const std::size_t paired = std::min(heard.size(), tap.tones.size());
    std::vector<double> offsets;
    double worstSpacing = 0.0;
    for (std::size_t i = 0; i < paired; ++i) {
        offsets.push_back(ms(heardAt(heard[i].onsetFrame) - tap.tones[i].start));
        if (i > 0) {
            const double spacingFrames = heard[i].onsetFrame - heard[i - 1].onsetFrame;
            const double expected
                = ms(tap.tones[i].start - tap.tones[i - 1].start) * kRateHz / 1000;
            worstSpacing = std::max(worstSpacing, std::abs(spacingFrames - expected));
        }
    }
    const auto [low, high] = std::minmax_element(offsets.begin(), offsets.end());
    std::printf("heard onset - start: %+.2f .. %+.2f ms over %zu tones; spacing off by at most "
                "%.3f samples\n",
                *low, *high, paired, worstSpacing);

    // The status toggles at each tone's end on the time line: against the heard end.
    double worstBlink = 0.0;
    for (std::size_t i = 0; i < std::min(paired, ends.size()); ++i) {
        const SteadyTime heardEnd = heardAt(heard[i].onsetFrame + static_cast<double>(toneFrames));
        worstBlink = std::max(worstBlink, std::abs(ms(ends[i] - heardEnd)));
    }
    std::printf("status toggled within %.2f ms of the heard end, over %zu tones\n", worstBlink,
                std::min(paired, ends.size()));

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
