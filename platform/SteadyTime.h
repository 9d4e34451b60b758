#pragma once

#include <chrono>

namespace quenvo {

// Ticks and tones are placed on the monotonic clock, so a change of the wall clock moves nothing.
using SteadyClock = std::chrono::steady_clock;
using SteadyTime = SteadyClock::time_point;

} // namespace quenvo
