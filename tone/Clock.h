#pragma once

#include "tone/SteadyTime.h"

namespace quenvo {

// What time it is on the steady clock. Injected, so the coil's time line can be tested without
// waiting.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual SteadyTime now() const = 0;
};

} // namespace quenvo
