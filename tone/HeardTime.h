#pragma once

#include <cstdint>

namespace quenvo {

// When the frames of an output stream are heard, on the steady clock, from when the device asks
// for them. Audio thread only: nothing here allocates, locks or blocks.
//
// While nothing underflows, frame f is heard at t0 + f / rate: one time line, so onsets placed on
// it keep their spacing to the sample. A frame cannot be heard before the callback that renders it
// arrives, so t0 is at least (arrival - frames rendered before / rate) for every callback. The
// bound is reached when the device is empty: after an underflow, when the device played silence
// and later frames come late. Full devices ask for frames well ahead (the output latency, bursts
// on top), which gives a lower value. So t0 is the highest bound seen, moved only when a callback
// shows it clearly off.
//
// Two moments set it otherwise. A new stream's device starts playing only once it holds more than
// a callback's frames: frame 0 is heard as the second callback arrives, which on an idle machine
// is within a millisecond of the first, but later when the audio thread is held between them. And
// the first callback that reports an underflow comes after the device was emptied and started
// afresh: its first frame is heard as it arrives, though frames rendered before it were never
// heard, and t0 moves there, earlier too.
class HeardTime
{
public:
    // Less than a device's shortest gap between asking for frames and playing them (a few
    // milliseconds even when nearly empty), more than a callback's timing noise.
    static constexpr std::int64_t kToleranceNs = 2'000'000;

    explicit HeardTime(int sampleRateHz) : m_sampleRateHz(sampleRateHz) { }

    // The callback that renders from `frame` on arrived at arrivalNs; `underflowed`: the device
    // ran dry before it. True when the time line moved: the first time, as the device starts, and
    // after an underflow or a stall.
    bool observe(std::int64_t frame, std::int64_t arrivalNs, bool underflowed = false) noexcept;

    bool known() const noexcept { return m_known; }
    // Frame heard at a steady-clock time, to the nearest.
    std::int64_t frameAt(std::int64_t ns) const noexcept;
    std::int64_t nsAt(std::int64_t frame) const noexcept;
    std::uint64_t reanchors() const noexcept { return m_reanchors; }

private:
    int m_sampleRateHz;
    bool m_known = false;
    int m_callbacks = 0; // observed, counted up to the second
    bool m_underflowed = false; // the last callback observed reported an underflow
    std::int64_t m_originNs = 0; // t0: when frame 0 is heard
    std::uint64_t m_reanchors = 0;
};

} // namespace quenvo
