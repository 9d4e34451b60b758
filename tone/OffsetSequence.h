#pragma once

#include <cstdint>

namespace quenvo {

// The pitch offsets: a fixed linear congruential sequence, never seeded from anything, so
// every run of the program hears the same tones in the same order.
class OffsetSequence
{
public:
    // A value in 0 .. range - 1; advances the state.
    constexpr std::uint32_t NextOffset(std::uint32_t range)
    {
        RandomState = RandomState * 134775813u + 1u;
        return static_cast<std::uint32_t>((std::uint64_t {RandomState} * range) >> 32);
    }

    std::uint32_t RandomState = 0;
};

// Each tone is this many hertz or fewer above the base frequency.
inline constexpr std::uint32_t kOffsetRangeHz = 5000;

} // namespace quenvo
