#pragma once

#include "tone/HeardTime.h"
#include "tone/ScheduledTone.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <span>

namespace quenvo {

// Renders tones into a plain mono buffer, each heard from its start time to the sample. Used from
// the audio thread only: nothing here allocates, locks or blocks.
//
// Tones are placed on the device's time line (HeardTime) by their start times alone, so onsets
// keep the spacing of the start times to the sample, however unevenly the device asks for
// frames. A tone that starts where the one before ends follows it without a gap. A tone whose
// place has already been rendered is dropped, never played late or squeezed against the next;
// so are tones overtaken by a stall, and the rest keep their places on the time line.
class ToneRenderer
{
public:
    static constexpr float kPeak = 0.5f; // -6 dBFS
    static constexpr std::chrono::microseconds kRamp {2000}; // raised-cosine fade at each end
    static constexpr std::int32_t kLowestHz = 37;
    static constexpr std::int32_t kHighestHz = 32767;
    // Room for the tones handed over ahead, with the shortest tones back to back: over two
    // seconds of them.
    static constexpr std::size_t kMaxScheduled = 256;

    explicit ToneRenderer(int sampleRateHz);

    // False when too many tones are waiting; the tone is dropped.
    bool schedule(const ScheduledTone &tone) noexcept;
    // Tones that start at or after `from` are not heard; one already begun fades out at once.
    void withdraw(SteadyTime from) noexcept;
    // The device asks, at `arrival`, for the next out.size() frames; `underflowed`: it ran dry
    // before.
    void render(std::span<float> out, SteadyTime arrival, bool underflowed = false) noexcept;

    int sampleRateHz() const noexcept { return m_sampleRateHz; }
    std::int64_t nextFrame() const noexcept { return m_nextFrame; }
    const HeardTime &heardTime() const noexcept { return m_heardTime; }
    std::uint64_t tonesScheduled() const noexcept { return m_tonesScheduled; }
    // Handed over after their place had been rendered: dropped.
    std::uint64_t lateTones() const noexcept { return m_lateTones; }
    // Placed in time, then overtaken by a stall of the device: dropped.
    std::uint64_t droppedTones() const noexcept { return m_droppedTones; }
    // Frames in a duration, to the nearest.
    std::int64_t framesFor(std::chrono::nanoseconds duration) const noexcept;

private:
    struct PlacedTone
    {
        std::int64_t startNs = 0;
        std::int64_t endNs = 0;
        std::int64_t onsetFrame = 0;
        std::int64_t lengthFrames = 0;
        std::int64_t rampFrames = 0;
        double radiansPerFrame = 0.0;
        float peak = 0.0f; // 0 for a frequency that cannot be sounded
    };
    // Where the last tone placed ends, so the next one can follow it exactly.
    struct End
    {
        bool known = false;
        std::int64_t ns = 0;
        std::int64_t frame = 0;
    };

    bool audible(std::int32_t frequencyHz) const noexcept;
    float sample(const PlacedTone &tone, std::int64_t index) const noexcept;
    PlacedTone &at(std::size_t i) noexcept { return m_tones[(m_first + i) % kMaxScheduled]; }
    bool begun(const PlacedTone &tone) const noexcept { return tone.onsetFrame < m_nextFrame; }
    std::int64_t onsetFor(const PlacedTone &tone) const noexcept;
    void placeAll(bool first) noexcept;
    void noteEnd(const PlacedTone &tone) noexcept;

    int m_sampleRateHz;
    HeardTime m_heardTime;
    std::int64_t m_nextFrame = 0;
    std::array<PlacedTone, kMaxScheduled> m_tones {};
    std::size_t m_first = 0;
    std::size_t m_count = 0;
    End m_lastEnd; // of the last tone in the queue, or the last one rendered
    End m_renderedEnd; // of the last tone rendered to its end
    std::uint64_t m_tonesScheduled = 0;
    std::uint64_t m_lateTones = 0;
    std::uint64_t m_droppedTones = 0;
};

} // namespace quenvo
