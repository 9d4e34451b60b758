#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quenvo::analysis {

struct DetectedTone
{
    std::int64_t firstFrame = 0; // first sample above the threshold
    std::int64_t lengthFrames = 0; // up to the last sample above the threshold
    double onsetFrame = 0.0; // sub-sample onset: energy centroid minus half the nominal length
    double frequencyHz = 0.0;
    double peak = 0.0;

    std::int64_t endFrame() const { return firstFrame + lengthFrames; }
    friend bool operator==(const DetectedTone &, const DetectedTone &) = default;
};

// minGapFrames for tones that may touch. Between back-to-back tones only the quietest samples of
// the two fades fall below the threshold, about ten in a row at 96 kHz; a zero crossing of a tone
// of 37 Hz or more leaves at most two.
inline constexpr std::int64_t kTouchingTonesGapFrames = 4;

// Tones in a mono signal, fed in pieces as they are recorded: runs of samples above `threshold` in
// magnitude, separated by at least `minGapFrames` below it. Keeps the samples of the tone in
// progress and a few before it, never the whole signal; where the pieces are cut changes nothing.
//
// `nominalLengthFrames` (> 0) is used for onsetFrame: the centroid of x^2 over the run, with
// margins of minGapFrames / 2 on both sides, minus (nominalLengthFrames - 1) / 2. It is consistent
// between tones of any frequency to a small fraction of a sample: within 0.02 frame for tones of
// 1 kHz and up, and for lower ones lasting many cycles. A tone of a few cycles is off by up to a
// third of a frame (440 Hz for 10 ms: 0.23), as the ripple of x^2 no longer averages out.
class ToneFinder
{
public:
    ToneFinder(int sampleRateHz, std::int64_t nominalLengthFrames, float threshold = 1e-3f,
               std::int64_t minGapFrames = 480);

    // The tones that ended in these samples, in order.
    std::vector<DetectedTone> feed(std::span<const float> samples);
    // The signal has ended: a tone still above the threshold ends with it.
    std::optional<DetectedTone> finish();

    int sampleRateHz() const { return m_sampleRateHz; }
    std::int64_t framesFed() const { return m_nextFrame; }

private:
    DetectedTone measure(std::int64_t lastFrame) const;
    void keepOnlyMargin();

    int m_sampleRateHz;
    std::int64_t m_nominalLengthFrames;
    float m_threshold;
    std::int64_t m_minGapFrames;
    std::int64_t m_marginFrames; // half the smallest gap: neighbouring tones' margins never overlap

    std::int64_t m_nextFrame = 0;
    std::vector<float> m_window; // from m_windowStart on: the tone in progress with its margin
    std::int64_t m_windowStart = 0;
    bool m_inTone = false;
    std::int64_t m_firstAbove = 0;
    std::int64_t m_lastAbove = 0;
};

// All the tones in a whole signal.
std::vector<DetectedTone> findTones(std::span<const float> samples, int sampleRateHz,
                                    std::int64_t nominalLengthFrames, float threshold = 1e-3f,
                                    std::int64_t minGapFrames = 480);

// One line a tone, for failure messages.
QString describeTones(std::span<const DetectedTone> tones);

} // namespace quenvo::analysis
