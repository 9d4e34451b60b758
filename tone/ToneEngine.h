#pragma once

#include "platform/SteadyTime.h"
#include "tone/OffsetSequence.h"

#include <cstdint>

namespace quenvo {

class ToneOutput;

// The settings that decide each tone and the sequence of pitch offsets above the base frequency.
// They keep their values for as long as the engine lives; nothing resets them.
class ToneEngine
{
public:
    explicit ToneEngine(ToneOutput &output) : m_output(output) { }

    // Starts the next tone; the output reports its end. A tick that fell due at `due` asked for it.
    void SoundNextTone(SteadyTime due);

    std::uint32_t NextOffset(std::uint32_t range) { return m_offsets.NextOffset(range); }

    std::int32_t ToneLength = 0; // ms
    std::int32_t BaseFrequency = 0; // Hz

private:
    ToneOutput &m_output;
    OffsetSequence m_offsets;
};

} // namespace quenvo
