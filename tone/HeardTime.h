#pragma once

#include <cstdint>

namespace quenvo {

// When the frames of an output stream are heard, on the steady clock, from when the device asks
// for them. Audio thread only: nothing here allocates, locks or blocks.
//
// While nothing underflows, frame f is heard at t0 + f / rate: one time line, so onsets placed on
// it keep their spacing to the sample. A frame cannot be heard before the callback that renders it
// arrives, so t0 is at least (arrival - frames rendered before / rate) for every callback. The
// bound is reached when the device is empty: at the first callback, whose frames are heard at
// once, and after an underflow, when the device played silence and later frames come late. Full
// devices ask for frames well ahead (the output latency, bursts on top), which gives a lower
// value. So t0 is the highest bound seen, moved only when a callback shows it clearly off.
class HeardTime
{
public:
    // Less than a device's shortest gap between asking for frames and playing them (a few
    // milliseconds even when nearly empty), more than a callback's timing noise.
    static constexpr std::int64_t kToleranceNs = 2'000'000;

    explicit HeardTime(int sampleRateHz) : m_sampleRateHz(sampleRateHz) { }

    // The callback that renders from `frame` on arrived at arrivalNs. True when the time line
    // moved: the first time, and after an underflow or a stall.
    bool observe(std::int64_t frame, std::int64_t arrivalNs) noexcept;

    bool known() const noexcept { return m_known; }
    // Frame heard at a steady-clock time, to the nearest.
    std::int64_t frameAt(std::int64_t ns) const noexcept;
    std::int64_t nsAt(std::int64_t frame) const noexcept;
    std::uint64_t reanchors() const noexcept { return m_reanchors; }

private:
    int m_sampleRateHz;
    bool m_known = false;
    std::int64_t m_originNs = 0; // t0: when frame 0 is heard
    std::uint64_t m_reanchors = 0;
};

} // namespace quenvo
