#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quenvo::analysis {

struct Recording
{
    int sampleRateHz = 0;
    std::vector<float> samples;
};

// 16-bit PCM, mono or the first channel; samples scaled to [-1, 1). A file whose recorder was
// stopped before it wrote the sizes into the header is read up to its end.
std::optional<Recording> readWav(const QString &path);

struct DetectedTone
{
    std::int64_t firstFrame = 0; // first sample above the threshold
    std::int64_t lengthFrames = 0; // up to the last sample above the threshold
    double onsetFrame = 0.0; // sub-sample onset: energy centroid minus half the nominal length
    double frequencyHz = 0.0;
    double peak = 0.0;
};

// Tones in a mono signal: runs of samples above `threshold` in magnitude, separated by at least
// `minGapFrames` below it.
// `nominalLengthFrames` (> 0) is used for onsetFrame: the centroid of x^2 over the run (with
// margins) minus (nominalLengthFrames - 1) / 2, which is consistent between tones of any
// frequency to a small fraction of a sample: within 0.02 frame for tones of 1 kHz and up, and
// for lower ones lasting many cycles. A tone of a few cycles is off by up to a third of a frame
// (440 Hz for 10 ms: 0.23), as the ripple of x^2 no longer averages out.
std::vector<DetectedTone> findTones(std::span<const float> samples, int sampleRateHz,
                                    std::int64_t nominalLengthFrames, float threshold = 1e-3f,
                                    std::int64_t minGapFrames = 480);

// Frequency of the strongest sinusoid, to about 0.01 Hz when the span holds ten cycles or more
// (a least-squares fit of one sinusoid, refined from the peak of a padded transform). Fewer cycles
// of a tone with fades bias it (440 Hz for 10 ms: 0.13 Hz).
double dominantFrequencyHz(std::span<const float> samples, int sampleRateHz);

// Energy of the signal below cutoffHz relative to its total energy, in dB (10 log10(below/total)),
// counting negative and positive frequencies alike. An all-zero signal gives -infinity.
double energyBelowDb(std::span<const float> samples, int sampleRateHz, double cutoffHz);

} // namespace quenvo::analysis
