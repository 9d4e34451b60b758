#pragma once

#include "tone/ScheduledTone.h"

#include <chrono>

namespace quenvo {

// Where the coil's tones are heard. Called on the UI thread only; nothing here waits for a device.
class ToneSink
{
public:
    virtual ~ToneSink() = default;

    // The coil is lit: tones follow, `gap` apart from one's end to the next one's start (zero when
    // they follow back to back). The device can get ready, out of the caller's way.
    virtual void prepare(std::chrono::milliseconds gap) = 0;
    // How long before its start a tone must be handed over to be heard from its start.
    virtual std::chrono::nanoseconds lead() const = 0;
    // Returns at once. The tone is heard from tone.start if it can be; a tone whose start has
    // passed by the time the device gets to it is dropped, never played late. Tones never overlap.
    virtual void play(const ScheduledTone &tone) = 0;
    // Tones handed over that start at or after `from` are not to be heard.
    virtual void withdraw(SteadyTime from) = 0;
    // The coil is out: after the tones handed over, none follows for now.
    virtual void release() = 0;
};

} // namespace quenvo
