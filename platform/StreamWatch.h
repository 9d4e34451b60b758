#pragma once

#include "core/SteadyTime.h"

#include <chrono>
#include <cstdint>

namespace quenvo {

// Whether a stream still plays, from what it reports as it is looked at now and then. A stream
// that stopped by itself has lost its device. One whose callback has not run for a while is held
// by a sound server that no longer answers, and stays so: PortAudio does not reconnect. A stall
// shorter than the limit (a loaded machine, a server catching up) is the renderer's to absorb.
class StreamWatch
{
public:
    enum class Health { Playing, Stalled, Lost };

    static constexpr std::chrono::seconds kStallLimit {1};

    // since: when the stream was opened; its first callback is awaited from then.
    explicit StreamWatch(SteadyTime since);

    // renderedFrames: the stream's count of frames rendered so far.
    Health look(SteadyTime now, std::uint64_t renderedFrames, bool stopped);

private:
    std::uint64_t m_renderedFrames = 0;
    SteadyTime m_lastProgress;
};

} // namespace quenvo
