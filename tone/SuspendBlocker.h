#pragma once

namespace quenvo {

// Asks the desktop not to suspend the machine while the coil is lit: a sleeping machine makes
// no sound. Neither call waits for the desktop's answer; a desktop that cannot be asked is left
// alone, silently. The screen may still blank and lock.
class SuspendBlocker
{
public:
    virtual ~SuspendBlocker() = default;
    // The coil is lit: keep the machine awake.
    virtual void keepAwake() = 0;
    // The coil is out: let the machine sleep again.
    virtual void allowSleep() = 0;
};

} // namespace quenvo
