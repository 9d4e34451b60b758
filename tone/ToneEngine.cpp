#include "tone/ToneEngine.h"

#include "tone/ToneSink.h"

namespace quenvo {

ScheduledTone ToneEngine::SoundNextTone(SteadyTime start)
{
    // Wraps like the 32-bit sum it is; the output silences what it cannot sound.
    const auto frequencyHz = static_cast<std::int32_t>(static_cast<std::uint32_t>(BaseFrequency)
                                                       + NextOffset(kOffsetRangeHz));
    const ScheduledTone tone {start, frequencyHz, ToneLength};
    m_output.play(tone);
    return tone;
}

} // namespace quenvo
