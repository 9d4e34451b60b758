#pragma once

#include "platform/ToneOutput.h"

#include <vector>

namespace quenvo {

// Records the tones it is asked for; a tone ends when the test says so.
class RecordingToneOutput final : public ToneOutput
{
public:
    void play(const Tone &tone) override
    {
        tones.push_back(tone);
        ++sounding;
    }
    void release() override { ++releases; }

    void endTone()
    {
        --sounding;
        emit toneEnded();
    }

    std::vector<Tone> tones;
    int sounding = 0;
    int releases = 0;
};

} // namespace quenvo
