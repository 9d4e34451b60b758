// Plays N tones through the program's sound path into the test sound server, records them and
// prints how far the spacing of their onsets strays from the interval. Prints figures only.
//   scripts/with-test-services build/bench/bench_onset_spacing [N] [interval_ms] [tone_ms]

#include "AudioAnalysis.h"
#include "BenchSupport.h"
#include "TickedPlayback.h"
#include "tone/OffsetSequence.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr std::int32_t kBaseFrequencyHz = 13000;
constexpr std::uint32_t kOffsetRangeHz = 5000;

using quenvo::bench::loadAverage;
using quenvo::bench::percentile;
using quenvo::bench::positiveNumber;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    int numbers[3] = {100, 300, 10};
    if (argc > 4) {
        std::fprintf(stderr, "usage: %s [N] [interval_ms] [tone_ms]\n", argv[0]);
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        const std::optional<int> value = positiveNumber(argv[i]);
        if (!value) {
            std::fprintf(stderr, "%s: '%s' is not a whole number from 1 to 1000000\n", argv[0],
                         argv[i]);
            return 1;
        }
        numbers[i - 1] = *value;
    }
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr, "%s: no test sound server; run it under scripts/with-test-services\n",
                     argv[0]);
        return 1;
    }
    const quenvo::testing::PlaybackPlan plan {.toneCount = numbers[0],
                                              .interval = std::chrono::milliseconds(numbers[1]),
                                              .toneLengthMs = numbers[2],
                                              .baseFrequencyHz = kBaseFrequencyHz};

    std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(),
                loadAverage().constData());
    std::printf("playing %d tones of %d ms every %d ms\n", plan.toneCount, plan.toneLengthMs,
                numbers[1]);
    std::fflush(stdout);

    QTemporaryDir directory;
    const quenvo::testing::PlaybackResult run = quenvo::testing::playAndRecord(
        plan, directory.filePath(QStringLiteral("nul-monitor.wav")));
    if (!run.error.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(run.error));
        return 1;
    }

    const int rateHz = run.recording.sampleRateHz;
    const double framesPerMs = rateHz / 1000.0;
    const auto tones = quenvo::analysis::findTones(run.recording.samples, rateHz,
                                                   std::llround(plan.toneLengthMs * framesPerMs),
                                                   1e-3f, quenvo::testing::kTouchingTonesGapFrames);
    // A tone longer than the interval holds the ticks that fall due while it sounds, and the
    // next starts where it ends.
    const double spacingMs = std::max(numbers[1], numbers[2]);
    const double spacingFrames = spacingMs * framesPerMs;

    std::vector<double> errors; // frames, signed
    for (std::size_t i = 1; i < tones.size(); ++i)
        errors.push_back(tones[i].onsetFrame - tones[i - 1].onsetFrame - spacingFrames);
    std::vector<double> magnitudes(errors.size());
    std::transform(errors.begin(), errors.end(), magnitudes.begin(),
                   [](double e) { return std::abs(e); });
    const auto count = static_cast<double>(std::max<std::size_t>(errors.size(), 1));
    double meanError = 0.0;
    double meanMagnitude = 0.0;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        meanError += errors[i] / count;
        meanMagnitude += magnitudes[i] / count;
    }
    const auto offBySample
        = std::count_if(magnitudes.begin(), magnitudes.end(), [](double m) { return m > 1.0; });

    quenvo::OffsetSequence offsets;
    double worstFrequencyErrorHz = 0.0;
    std::int64_t shortest = tones.empty() ? 0 : tones.front().lengthFrames;
    std::int64_t longest = shortest;
    double lowestPeak = tones.empty() ? 0.0 : tones.front().peak;
    double highestPeak = lowestPeak;
    for (const quenvo::analysis::DetectedTone &tone : tones) {
        const double expectedHz = kBaseFrequencyHz + offsets.NextOffset(kOffsetRangeHz);
        worstFrequencyErrorHz
            = std::max(worstFrequencyErrorHz, std::abs(tone.frequencyHz - expectedHz));
        shortest = std::min(shortest, tone.lengthFrames);
        longest = std::max(longest, tone.lengthFrames);
        lowestPeak = std::min(lowestPeak, tone.peak);
        highestPeak = std::max(highestPeak, tone.peak);
    }

    std::vector<double> latenessMs;
    for (const std::chrono::nanoseconds late : run.tickLateness)
        latenessMs.push_back(static_cast<double>(late.count()) / 1e6);

    const auto &counters = run.status.counters;
    std::printf("stream: %d Hz, %llu tones scheduled, %llu late, %llu underflows\n",
                run.status.sampleRateHz, static_cast<unsigned long long>(counters.tonesScheduled),
                static_cast<unsigned long long>(counters.lateTones),
                static_cast<unsigned long long>(counters.underflows));
    std::printf("recorded: %d Hz, %zu of %d tones found%s; worst frequency error %.2f Hz "
                "(in the sequence's order)\n",
                rateHz, tones.size(), plan.toneCount, run.recordedAll ? "" : " (drain timed out)",
                worstFrequencyErrorHz);
    std::printf("tone lengths above the threshold: %lld .. %lld frames; peaks %.4f .. %.4f\n",
                static_cast<long long>(shortest), static_cast<long long>(longest), lowestPeak,
                highestPeak);
    std::printf("tick delivery after due: median %.1f ms, p99 %.1f ms, max %.1f ms\n",
                percentile(latenessMs, 0.5), percentile(latenessMs, 0.99),
                percentile(latenessMs, 1.0));
    std::printf("onset spacing error from %.0f ms over %zu spacings (signed mean, then |error|):\n",
                spacingMs, errors.size());
    std::printf(
        "  samples: mean %+.3f, mean |e| %.3f, p99 %.3f, max %.3f; %lld spacings off by more "
        "than 1 sample\n",
        meanError, meanMagnitude, percentile(magnitudes, 0.99), percentile(magnitudes, 1.0),
        static_cast<long long>(offBySample));
    std::printf("  ms:      mean %+.5f, mean |e| %.5f, p99 %.5f, max %.5f\n",
                meanError / framesPerMs, meanMagnitude / framesPerMs,
                percentile(magnitudes, 0.99) / framesPerMs,
                percentile(magnitudes, 1.0) / framesPerMs);
    return 0;
}
