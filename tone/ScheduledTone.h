#pragma once

#include "tone/SteadyTime.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace quenvo {

// One tone of the coil's time line: heard from `start` for `lengthMs`.
struct ScheduledTone
{
    SteadyTime start;
    std::int32_t frequencyHz = 0;
    std::int32_t lengthMs = 0;

    SteadyTime end() const { return start + std::chrono::milliseconds(std::max(lengthMs, 0)); }
    friend bool operator==(const ScheduledTone &, const ScheduledTone &) = default;
};

} // namespace quenvo
