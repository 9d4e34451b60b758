#pragma once

#include "tone/OffsetSequence.h"
#include "tone/ScheduledTone.h"

#include <cstdint>

namespace quenvo {

// The settings that decide each tone, and the sequence of pitch offsets above the base frequency.
// They keep their values for as long as the engine lives; nothing resets them.
class ToneEngine
{
public:
    std::int32_t toneLengthMs() const { return m_toneLengthMs; }
    void setToneLengthMs(std::int32_t lengthMs) { m_toneLengthMs = lengthMs; }
    std::int32_t baseFrequencyHz() const { return m_baseFrequencyHz; }
    void setBaseFrequencyHz(std::int32_t frequencyHz) { m_baseFrequencyHz = frequencyHz; }

    // The next tone of the sequence, heard from `start`: the base frequency plus the next offset,
    // for the tone length. Advances the offsets.
    ScheduledTone nextTone(SteadyTime start);

    // Where the offsets stand, and a way back there: a tone that is withdrawn before it is
    // heard gives its offset back.
    std::uint32_t offsetState() const { return m_offsets.RandomState; }
    void rewindOffsets(std::uint32_t state) { m_offsets.RandomState = state; }

private:
    std::int32_t m_toneLengthMs = 0;
    std::int32_t m_baseFrequencyHz = 0;
    OffsetSequence m_offsets;
};

} // namespace quenvo
