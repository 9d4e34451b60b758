#pragma once

#include <array>
#include <cstdint>

namespace quenvo {

// The wave options only decide how long a tone lasts; every tone is the same sine.
enum class Wave { Sawtooth, Sine, Square, Triangle };

struct WaveOption
{
    Wave wave;
    std::int32_t toneLengthMs;
};

inline constexpr std::array<WaveOption, 4> WaveChoice {{
    {Wave::Sawtooth, 10},
    {Wave::Sine, 150},
    {Wave::Square, 300},
    {Wave::Triangle, 406},
}};

constexpr std::int32_t toneLengthMs(Wave wave)
{
    for (const WaveOption &option : WaveChoice) {
        if (option.wave == wave)
            return option.toneLengthMs;
    }
    return 0;
}

// The slider's two scales: the tones use position x 65 Hz, its read-out shows position x 50.
constexpr std::int32_t baseFrequencyHz(int sliderPosition)
{
    return sliderPosition * 65;
}
constexpr std::int32_t shownFrequencyHz(int sliderPosition)
{
    return sliderPosition * 50;
}

} // namespace quenvo
