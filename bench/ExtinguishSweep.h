#pragma once

#include "BenchSupport.h"

namespace quenvo::bench {

// The coil put out at each phase of its tone cycle and lit again, on a private sound server of
// its own, while the null sink is recorded; prints what each lighting heard. Returns the exit
// status.
int extinguishSweep(const ServerPlan &plan);

} // namespace quenvo::bench
