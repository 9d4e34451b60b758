#include "tone/ToneEngine.h"

#include "platform/ToneOutput.h"

namespace quenvo {

namespace {
constexpr std::uint32_t kOffsetRangeHz = 5000;
}

void ToneEngine::SoundNextTone(SteadyTime due)
{
    const std::int32_t lengthMs = ToneLength;
    // Wraps like the 32-bit sum it is; the output silences what it cannot sound.
    const auto frequencyHz = static_cast<std::int32_t>(static_cast<std::uint32_t>(BaseFrequency)
                                                       + NextOffset(kOffsetRangeHz));
    m_output.play({frequencyHz, lengthMs, due});
}

} // namespace quenvo
