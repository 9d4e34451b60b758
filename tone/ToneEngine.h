#pragma once

#include "tone/ScheduledTone.h"

#include <cstdint>

namespace quenvo {

class ToneSink;

// Each tone is this many hertz or fewer above the base frequency.
inline constexpr std::uint32_t kOffsetRangeHz = 5000;

// The settings that decide each tone, and the sequence of pitch offsets above the base frequency.
// They keep their values for as long as the engine lives, which is the whole run: nothing resets
// them, and the offsets are never seeded, so every run hears the same pitches in the same order.
class ToneEngine
{
public:
    explicit ToneEngine(ToneSink &output) : m_output(output) { }

    std::int32_t ToneLength = 0; // ms, of every tone; set on lighting
    std::int32_t BaseFrequency = 0; // Hz, under every tone's offset; set on lighting
    std::uint32_t RandomState = 0; // where the offsets stand

    // A value in 0 .. range - 1, from a fixed linear congruential sequence. Advances RandomState.
    constexpr std::uint32_t NextOffset(std::uint32_t range)
    {
        RandomState = RandomState * 134775813u + 1u;
        return static_cast<std::uint32_t>((std::uint64_t {RandomState} * range) >> 32);
    }
    // Steps RandomState back by one NextOffset, so an offset taken for a tone that was never heard
    // comes again. The step is a bijection of the 32-bit values: 3645876429 is the inverse of
    // 134775813 modulo 2^32.
    constexpr void UndoOffset() { RandomState = (RandomState - 1u) * 3645876429u; }

    // Hands the sound output the next tone, to be heard from `start`: BaseFrequency plus the next
    // offset, for ToneLength. The output reports when it has been heard; the tone is returned so
    // that its time line can be followed.
    ScheduledTone SoundNextTone(SteadyTime start);

private:
    ToneSink &m_output;
};

} // namespace quenvo
