#include "platform/StreamWatch.h"

namespace quenvo {

StreamWatch::StreamWatch(SteadyTime since, std::uint64_t heldFrames)
    : m_heldFrames(heldFrames), m_lastProgress(since)
{ }

StreamWatch::Health StreamWatch::look(SteadyTime now, std::uint64_t renderedFrames, bool stopped)
{
    if (stopped)
        return Health::Lost;
    // Progress is only known to have happened since the last look, so it is dated to this one.
    if (renderedFrames != m_renderedFrames) {
        m_renderedFrames = renderedFrames;
        m_lastProgress = now;
    }
    return now - m_lastProgress > kStallLimit ? Health::Stalled : Health::Playing;
}

} // namespace quenvo
