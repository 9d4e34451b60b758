#pragma once

#include "core/SteadyTime.h"

#include <chrono>
#include <cstdint>

namespace quenvo {

// Whether a stream still plays, from what it reports as it is looked at now and then. A stream
// that stopped by itself has lost its device: a sound server that went away ends it at once.
// One whose callback has not run for a while is stalled: a suspended sink or a stopped server
// holds it, and it carries on when they resume. A stall shorter than kStallLimit is the
// renderer's to absorb; one longer than kReplaceLimit is taken for a loss, as a stream may stay
// stalled for good, and a new stream against a server that is still held only waits for it.
class StreamWatch
{
public:
    enum class Health { Playing, Stalled, Lost };

    static constexpr std::chrono::seconds kStallLimit {1};
    static constexpr std::chrono::seconds kReplaceLimit {4};

    // since: when the stream was opened; its first callback is awaited from then.
    explicit StreamWatch(SteadyTime since);

    // renderedFrames: the stream's count of frames rendered so far.
    Health look(SteadyTime now, std::uint64_t renderedFrames, bool stopped);
    // The callback has run since the stream was opened, as far as the looks have seen.
    bool played() const { return m_renderedFrames > 0; }

private:
    std::uint64_t m_renderedFrames = 0;
    SteadyTime m_lastProgress;
};

} // namespace quenvo
