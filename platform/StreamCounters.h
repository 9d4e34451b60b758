#pragma once

#include <cstdint>

namespace quenvo {

// What a sound stream has done, for measurements.
struct StreamCounters
{
    std::uint64_t renderedFrames = 0;
    std::uint64_t tonesScheduled = 0;
    // Handed over after their place on the device's time line had been rendered: not heard.
    std::uint64_t lateTones = 0;
    // In time, but overtaken by a stall of the device: not heard.
    std::uint64_t droppedTones = 0;
    std::uint64_t underflows = 0;
    // Times the device's time line had to be moved, after an underflow or a stall.
    std::uint64_t reanchors = 0;
};

} // namespace quenvo
