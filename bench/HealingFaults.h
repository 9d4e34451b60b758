#pragma once

#include "BenchSupport.h"

namespace quenvo::bench {

// The lit coil against a private sound server faulted as desktops meet it: per fault, how long
// after the server is back the first tone is heard. Prints figures; returns the exit status.
int healAfterFaults(const ServerPlan &plan);

} // namespace quenvo::bench
