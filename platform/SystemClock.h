/*
 * Gives the coil real time, read from SteadyClock.
 */
#pragma once

#include "tone/Clock.h"

namespace quenvo {

class SystemClock final : public Clock
{
public:
    SteadyTime now() const override { return SteadyClock::now(); }
};

} // namespace quenvo
