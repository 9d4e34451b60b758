#pragma once

#include "tone/ScheduledTone.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace quenvo {

// Where the coil's tones are heard. The sink keeps the one list of the tones handed to it, until
// each is over. Called on the UI thread only; nothing here waits for a device.
class ToneSink
{
public:
    virtual ~ToneSink() = default;

    // The coil is lit: tones follow. The output gets ready, out of the caller's way.
    virtual void prepare() = 0;
    // How long before its start a tone must be handed over to be heard from its start.
    virtual std::chrono::nanoseconds lead() const = 0;
    // The soonest after now that a tone handed over now can be heard from its start.
    virtual std::chrono::nanoseconds earliestStart() const = 0;
    // Returns at once. The tone is heard from tone.start if it can be; a tone whose start has
    // passed by the time the output gets to it is dropped, never played late. Tones never overlap.
    virtual void play(const ScheduledTone &tone) = 0;
    // Takes back the tones handed over that have not begun by `now`, as far as the output can
    // still keep them from being heard; one that has begun fades out. Returns how many it took
    // back: always the last ones handed.
    virtual std::size_t withdraw(SteadyTime now) = 0;
    // Of the tones handed over and not taken back, how many are over, in the order handed: heard
    // to their end, or dropped unheard. Only grows.
    virtual std::uint64_t tonesOver() const = 0;
    // The coil is out: after the tones handed over, none follows for now.
    virtual void release() = 0;
};

} // namespace quenvo
