#pragma once

#include "core/ScheduledTone.h"
#include "platform/StreamCounters.h"

#include <chrono>

namespace quenvo {

// An open output stream that renders the tones it is handed. Opened, started and closed on the
// device thread; the rest is called on the UI thread and returns at once.
class SoundStream
{
public:
    virtual ~SoundStream() = default;

    // Device thread: the callback starts to run.
    virtual void start() = 0;

    // False when the stream has too many tones waiting.
    virtual bool submit(const ScheduledTone &tone) = 0;
    virtual int sampleRateHz() const = 0;
    // From a frame leaving the callback to its being heard, as the device reports it.
    virtual std::chrono::nanoseconds outputLatency() const = 0;
    virtual StreamCounters counters() const = 0;
    // The stream has stopped by itself: its device went away, or it could not start.
    virtual bool stopped() const = 0;
};

} // namespace quenvo
