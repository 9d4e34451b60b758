#pragma once

#include "tone/ScheduledTone.h"
#include "platform/StreamCounters.h"

#include <chrono>

namespace quenvo {

// How far ahead of the device a stream renders. Deep costs least. Shallow is for tones without a
// quiet moment between them, where what was rendered ahead is still heard after the coil goes out.
enum class Buffering { Deep, Shallow };

// An open output stream that plays the tones it is handed, each heard from its start time.
// Opened, started and closed on the device thread; the rest is called on the UI thread and
// returns at once.
class SoundStream
{
public:
    virtual ~SoundStream() = default;

    // Device thread: the callback starts to run.
    virtual void start() = 0;

    // False when the stream has too many requests waiting.
    virtual bool submit(const ScheduledTone &tone) = 0;
    // Tones handed over that start at or after `from` are not heard; one already begun fades out.
    virtual bool withdraw(SteadyTime from) = 0;

    virtual int sampleRateHz() const = 0;
    // How long before it is heard a frame may be rendered: the device's buffer, as it reports
    // it, and a callback's worth of frames beyond it.
    virtual std::chrono::nanoseconds renderAhead() const = 0;
    // Longest wait for the callback, which takes the tones handed over since the last one.
    virtual std::chrono::nanoseconds callbackPeriod() const = 0;
    virtual StreamCounters counters() const = 0;
    // The stream has stopped by itself: its device went away, or it could not start.
    virtual bool stopped() const = 0;
};

} // namespace quenvo
