#pragma once

namespace quenvo::bench {

struct FaultPlan
{
    bool pipeWire = false; // else PulseAudio
    int runs = 1; // of each fault
    int busyLoops = 0; // `yes` processes beside it
};

// The lit coil against a private sound server faulted as desktops meet it: per fault, how long
// after the server is back the first tone is heard. Prints figures; returns the exit status.
int healAfterFaults(const FaultPlan &plan);

} // namespace quenvo::bench
