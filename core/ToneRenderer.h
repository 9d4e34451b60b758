#pragma once

#include "core/ScheduledTone.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <span>

namespace quenvo {

// Renders tones into a plain mono buffer, sample-exact. Used from the audio thread only: nothing
// here allocates, locks or blocks.
//
// The output plays the steady clock's time line a fixed delay later. The first tone anchors a
// time to a frame; every later tone is placed from the anchor by its start time alone, so the
// spacing of onsets equals the spacing of start times to the sample, however unevenly the
// requests and the device's buffer requests arrive. A tone that would land in the past, or far
// later than the delay, sets a new anchor.
class ToneRenderer
{
public:
    static constexpr float kPeak = 0.5f; // -6 dBFS
    static constexpr std::chrono::microseconds kRamp {2000}; // raised-cosine fade at each end
    static constexpr std::int32_t kLowestHz = 37;
    static constexpr std::int32_t kHighestHz = 32767;
    // Room for the tones of the delay plus those that pile up while the device stalls: with the
    // shortest tones, over two seconds of them.
    static constexpr std::size_t kMaxScheduled = 256;

    ToneRenderer(int sampleRateHz, std::chrono::nanoseconds delay);

    // now: the steady clock as the next buffer is asked for. False when too many tones are
    // waiting to be played; the tone is dropped.
    bool schedule(const ScheduledTone &tone, SteadyTime now) noexcept;
    void render(std::span<float> out) noexcept;

    int sampleRateHz() const noexcept { return m_sampleRateHz; }
    std::int64_t nextFrame() const noexcept { return m_nextFrame; }
    std::uint64_t tonesScheduled() const noexcept { return m_tonesScheduled; }
    std::uint64_t lateTones() const noexcept { return m_lateTones; }
    // Frames from the steady clock's zero, rounded to the nearest; negative durations too.
    std::int64_t framesFor(std::int64_t ns) const noexcept;

private:
    struct PlacedTone
    {
        std::int64_t onsetFrame = 0;
        std::int64_t lengthFrames = 0;
        std::int64_t rampFrames = 0;
        double radiansPerFrame = 0.0;
        float peak = 0.0f; // 0 for a frequency that cannot be sounded
    };

    bool audible(std::int32_t frequencyHz) const noexcept;
    float sample(const PlacedTone &tone, std::int64_t index) const noexcept;

    int m_sampleRateHz;
    std::int64_t m_delayNs;
    std::int64_t m_nextFrame = 0;
    bool m_anchored = false;
    std::int64_t m_anchorFrame = 0;
    std::int64_t m_anchorNs = 0;
    std::int64_t m_scheduledEnd = 0; // frame after the last scheduled tone
    std::array<PlacedTone, kMaxScheduled> m_tones {};
    std::size_t m_first = 0;
    std::size_t m_count = 0;
    std::uint64_t m_tonesScheduled = 0;
    std::uint64_t m_lateTones = 0;
};

} // namespace quenvo
