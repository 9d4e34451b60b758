#pragma once

#include "tone/SteadyTime.h"

#include <chrono>
#include <cstdint>

namespace quenvo {

// Whether a stream still plays, from what it reports as it is looked at now and then. A stream
// that stopped by itself has lost its device: a sound server that went away ends it at once.
// One whose callback has not run for a while is stalled: a suspended sink or a stopped server
// holds it. A stall shorter than kStallLimit is the renderer's to absorb.
class StreamWatch
{
public:
    enum class Health { Playing, Stalled, Lost };

    static constexpr std::chrono::seconds kStallLimit {1};

    // since: when the stream was opened; its first callback is awaited from then. heldFrames: how
    // many frames the device takes ahead of playing them.
    explicit StreamWatch(SteadyTime since, std::uint64_t heldFrames = 0);

    // renderedFrames: the stream's count of frames rendered so far.
    Health look(SteadyTime now, std::uint64_t renderedFrames, bool stopped);
    // More was rendered than the device takes ahead, so it has played some, as far as the looks
    // have seen. A device held from the start takes its fill and no more.
    bool played() const { return m_renderedFrames > m_heldFrames; }
    // When the stream was last seen to make progress: what it renders for later is not heard
    // while it stalls.
    SteadyTime lastProgress() const { return m_lastProgress; }

private:
    std::uint64_t m_heldFrames;
    std::uint64_t m_renderedFrames = 0;
    SteadyTime m_lastProgress;
};

} // namespace quenvo
