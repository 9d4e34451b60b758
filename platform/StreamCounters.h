#pragma once

#include <cstdint>

namespace quenvo {

// What a sound stream has done, for measurements.
struct StreamCounters
{
    std::uint64_t renderedFrames = 0;
    std::uint64_t tonesScheduled = 0;
    std::uint64_t lateTones = 0;
    std::uint64_t underflows = 0;
};

} // namespace quenvo
