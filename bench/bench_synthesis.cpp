// What synthesis costs the audio thread: a minute of back-to-back tones rendered offline by
// ToneRenderer in device-sized buffers, as the callback would. Prints figures only.
//   build/bench/bench_synthesis

#include "core/OffsetSequence.h"
#include "core/ToneRenderer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRateHz = 96000;
constexpr int kSeconds = 60;
constexpr std::size_t kBufferFrames = 1024;
constexpr int kRepetitions = 15;
constexpr std::int64_t kNsPerMs = 1'000'000;
// Requests go in this far ahead of their start, before the renderer gets to their place.
constexpr std::int64_t kLeadNs = 100 * kNsPerMs;

quenvo::SteadyTime at(std::int64_t ns)
{
    return quenvo::SteadyTime(std::chrono::nanoseconds(ns));
}

struct Pass
{
    double nsPerSample = 0.0;
    std::vector<double> bufferUs;
    std::uint64_t lateTones = 0;
    float checksum = 0.0f;
};

Pass renderMinute(std::int32_t toneLengthMs)
{
    quenvo::ToneRenderer renderer(kRateHz);
    quenvo::OffsetSequence offsets;
    std::vector<float> buffer(kBufferFrames);
    const std::int64_t totalFrames = std::int64_t {kRateHz} * kSeconds;
    const std::int64_t toneNs = toneLengthMs * kNsPerMs;
    std::int64_t nextStartNs = 0;
    Pass pass;
    pass.bufferUs.reserve(static_cast<std::size_t>(totalFrames) / kBufferFrames + 1);

    const Clock::time_point begin = Clock::now();
    while (renderer.nextFrame() < totalFrames) {
        const std::int64_t nowNs = renderer.nextFrame() * 1'000'000'000 / kRateHz;
        while (nextStartNs <= nowNs + kLeadNs) {
            renderer.schedule({at(nextStartNs),
                               static_cast<std::int32_t>(13000 + offsets.NextOffset(5000)),
                               toneLengthMs});
            nextStartNs += toneNs;
        }
        const Clock::time_point bufferBegin = Clock::now();
        // Asked for as the frames are due: the device's time line starts at 0.
        renderer.render(buffer, at(nowNs));
        const std::chrono::duration<double, std::micro> bufferTime = Clock::now() - bufferBegin;
        pass.bufferUs.push_back(bufferTime.count());
        pass.checksum += buffer[kBufferFrames / 2];
    }
    const std::chrono::duration<double, std::nano> elapsed = Clock::now() - begin;
    pass.nsPerSample = elapsed.count() / static_cast<double>(renderer.nextFrame());
    pass.lateTones = renderer.lateTones();
    return pass;
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

} // namespace

int main()
{
    std::printf("machine: %u cores; %d s at %d Hz in buffers of %zu frames, %d repetitions\n",
                std::thread::hardware_concurrency(), kSeconds, kRateHz, kBufferFrames,
                kRepetitions);
    float checksum = 0.0f;
    for (const std::int32_t toneLengthMs : {10, 150, 406}) {
        std::vector<double> nsPerSample;
        std::vector<double> bufferUs;
        std::uint64_t lateTones = 0;
        for (int i = 0; i < kRepetitions; ++i) {
            const Pass pass = renderMinute(toneLengthMs);
            nsPerSample.push_back(pass.nsPerSample);
            bufferUs.insert(bufferUs.end(), pass.bufferUs.begin(), pass.bufferUs.end());
            lateTones += pass.lateTones;
            checksum += pass.checksum;
        }
        const double best = *std::min_element(nsPerSample.begin(), nsPerSample.end());
        const double typical = percentile(nsPerSample, 0.5);
        // ns per sample x samples per second = ns of work per second of audio.
        std::printf(
            "%3d ms tones: %.2f ns/sample min, %.2f median = %.2f / %.2f ms per s of audio\n",
            toneLengthMs, best, typical, best * kRateHz / 1e6, typical * kRateHz / 1e6);
        // The slowest buffers include the times the scheduler took the core away.
        std::printf("              one buffer (%.0f us of audio): median %.1f us, p99.9 %.1f us, "
                    "max %.1f us; "
                    "late tones %llu\n",
                    kBufferFrames * 1e6 / kRateHz, percentile(bufferUs, 0.5),
                    percentile(bufferUs, 0.999), percentile(bufferUs, 1.0),
                    static_cast<unsigned long long>(lateTones));
    }
    std::printf("(checksum %g)\n", static_cast<double>(checksum));
    return 0;
}
