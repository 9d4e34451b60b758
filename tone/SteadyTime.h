#pragma once

#include <chrono>
#include <cstdint>

namespace quenvo {

// Ticks and tones are placed on the monotonic clock, so a change of the wall clock moves nothing.
using SteadyClock = std::chrono::steady_clock;
using SteadyTime = SteadyClock::time_point;

// For code that keeps times as plain integers, such as the audio thread's atomics.
constexpr std::int64_t nanosecondsSinceEpoch(SteadyTime time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

} // namespace quenvo
