#include "tone/ToneEngine.h"

namespace quenvo {

ScheduledTone ToneEngine::nextTone(SteadyTime start)
{
    // Wraps like the 32-bit sum it is; the sink silences what it cannot sound.
    const auto frequencyHz = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_baseFrequencyHz)
                                                       + m_offsets.NextOffset(kOffsetRangeHz));
    return {start, frequencyHz, m_toneLengthMs};
}

} // namespace quenvo
