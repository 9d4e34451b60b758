// What synthesis costs the audio thread: a minute of back-to-back tones rendered offline by
// ToneRenderer in device-sized buffers, as the stream's callback renders them. The tones come from
// the coil itself, lit with an interval shorter than its tones, on a manual clock that runs with
// the frames rendered. Prints figures only.
//   build/bench/bench_synthesis

#include "BenchSupport.h"
#include "testsupport/ManualTime.h"
#include "testsupport/RecordingSuspendBlocker.h"
#include "tone/Coil.h"
#include "tone/ToneRenderer.h"
#include "tone/ToneSink.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using BenchClock = std::chrono::steady_clock;

constexpr int kRateHz = 96000;
constexpr int kSeconds = 60;
constexpr std::size_t kBufferFrames = 1024;
constexpr int kRepetitions = 15;
constexpr std::chrono::milliseconds kLead {250}; // well before the renderer gets to the tone

// Hands each tone to the renderer as soon as the coil hands it over, as the stream's callback
// takes the tones waiting for it.
class RendererSink final : public quenvo::ToneSink
{
public:
    explicit RendererSink(quenvo::ToneRenderer &renderer) : m_renderer(renderer) { }

    void prepare() override { }
    std::chrono::nanoseconds lead() const override { return kLead; }
    std::chrono::nanoseconds earliestStart() const override { return {}; }
    void play(const quenvo::ScheduledTone &tone) override
    {
        refused += m_renderer.schedule(tone) ? 0 : 1;
    }
    std::size_t withdraw(quenvo::SteadyTime) override { return 0; }
    std::uint64_t tonesOver() const override { return m_renderer.tonesOver(); }
    void release() override { }

    std::uint64_t refused = 0;

private:
    quenvo::ToneRenderer &m_renderer;
};

struct Pass
{
    double nsPerSample = 0.0;
    std::vector<double> bufferUs;
    std::uint64_t lateTones = 0;
    std::uint64_t refusedTones = 0;
    float checksum = 0.0f;
};

Pass renderMinute(std::int32_t toneLengthMs)
{
    quenvo::testing::ManualTime time;
    quenvo::ToneRenderer renderer(kRateHz);
    RendererSink sink(renderer);
    quenvo::testing::RecordingSuspendBlocker suspendBlocker;
    quenvo::Coil coil(sink, time, time.alarm, suspendBlocker);
    coil.light({.intervalMs = 1, .toneLengthMs = toneLengthMs, .baseFrequencyHz = 13000});

    renderer.setTimeLine(time.now(), 0); // frame 0 is heard as the coil is lit
    std::vector<float> buffer(kBufferFrames);
    const std::int64_t totalFrames = std::int64_t {kRateHz} * kSeconds;
    Pass pass;
    pass.bufferUs.reserve(static_cast<std::size_t>(totalFrames) / kBufferFrames + 1);
    std::chrono::nanoseconds rendering {0};
    while (renderer.nextFrame() < totalFrames) {
        // The clock as the next buffer is asked for: the frames so far, from the lighting.
        const auto played
            = std::chrono::nanoseconds(renderer.nextFrame() * 1'000'000'000 / kRateHz);
        time.advance(time.start() + played - time.now());
        const BenchClock::time_point bufferBegin = BenchClock::now();
        renderer.render(buffer);
        renderer.played(renderer.nextFrame());
        const auto bufferTime = BenchClock::now() - bufferBegin;
        rendering += bufferTime;
        pass.bufferUs.push_back(std::chrono::duration<double, std::micro>(bufferTime).count());
        pass.checksum += buffer[kBufferFrames / 2];
    }
    pass.nsPerSample = static_cast<double>(rendering.count()) / static_cast<double>(totalFrames);
    pass.lateTones = renderer.lateTones();
    pass.refusedTones = sink.refused;
    return pass;
}

} // namespace

int main()
{
    std::printf("machine: %u cores, load average %s; %d s at %d Hz in buffers of %zu frames, %d "
                "repetitions\n",
                std::thread::hardware_concurrency(), quenvo::bench::loadAverage().constData(),
                kSeconds, kRateHz, kBufferFrames, kRepetitions);
    float checksum = 0.0f;
    for (const std::int32_t toneLengthMs : {10, 150, 406}) {
        std::vector<double> nsPerSample;
        std::vector<double> bufferUs;
        std::uint64_t lateTones = 0;
        std::uint64_t refusedTones = 0;
        for (int i = 0; i < kRepetitions; ++i) {
            const Pass pass = renderMinute(toneLengthMs);
            nsPerSample.push_back(pass.nsPerSample);
            bufferUs.insert(bufferUs.end(), pass.bufferUs.begin(), pass.bufferUs.end());
            lateTones += pass.lateTones;
            refusedTones += pass.refusedTones;
            checksum += pass.checksum;
        }
        const double best = *std::min_element(nsPerSample.begin(), nsPerSample.end());
        const double typical = quenvo::bench::median(nsPerSample);
        // ns per sample x samples per second = ns of work per second of audio.
        std::printf(
            "%3d ms tones: %.2f ns/sample min, %.2f median = %.2f / %.2f ms per s of audio\n",
            toneLengthMs, best, typical, best * kRateHz / 1e6, typical * kRateHz / 1e6);
        // The slowest buffers include the times the scheduler took the core away.
        std::printf("              one buffer (%.0f us of audio): median %.1f us, p99.9 %.1f us, "
                    "max %.1f us; late tones %llu, refused %llu\n",
                    kBufferFrames * 1e6 / kRateHz, quenvo::bench::median(bufferUs),
                    quenvo::bench::percentile(bufferUs, 0.999),
                    quenvo::bench::percentile(bufferUs, 1.0),
                    static_cast<unsigned long long>(lateTones),
                    static_cast<unsigned long long>(refusedTones));
    }
    std::printf("(checksum %g)\n", static_cast<double>(checksum));
    return 0;
}
