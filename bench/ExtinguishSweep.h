#pragma once

namespace quenvo::bench {

struct SweepPlan
{
    bool pipeWire = false; // else PulseAudio
    int runs = 2; // of each phase
    int busyLoops = 0; // `yes` processes beside it
};

// The coil put out at each phase of its tone cycle and lit again, on a private sound server of
// its own, while the null sink is recorded; prints what each lighting heard. Returns the exit
// status.
int extinguishSweep(const SweepPlan &plan);

} // namespace quenvo::bench
