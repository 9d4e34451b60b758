#pragma once

#include <span>

namespace quenvo::analysis {

// Frequency of the strongest sinusoid, to about 0.01 Hz when the span holds ten cycles or more
// (a least-squares fit of one sinusoid, refined from the peak of a padded transform). Fewer cycles
// of a tone with fades bias it (440 Hz for 10 ms: 0.13 Hz).
double dominantFrequencyHz(std::span<const float> samples, int sampleRateHz);

// Energy of the signal below cutoffHz relative to its total energy, in dB (10 log10(below/total)),
// counting negative and positive frequencies alike. An all-zero signal gives -infinity.
double energyBelowDb(std::span<const float> samples, int sampleRateHz, double cutoffHz);

} // namespace quenvo::analysis
