#pragma once

#include "tone/ToneSink.h"

#include <algorithm>
#include <vector>

namespace quenvo::testing {

// Keeps the tones it is handed, less those withdrawn: what a listener would hear.
class RecordingToneSink final : public ToneSink
{
public:
    void prepare(std::chrono::milliseconds gap) override { gaps.push_back(gap); }
    std::chrono::nanoseconds lead() const override { return leadTime; }
    void play(const ScheduledTone &tone) override { tones.push_back(tone); }
    void withdraw(SteadyTime from) override
    {
        withdrawals.push_back(from);
        std::erase_if(tones, [from](const ScheduledTone &tone) { return tone.start >= from; });
    }
    void release() override { ++releases; }

    std::chrono::nanoseconds leadTime {0};
    std::vector<ScheduledTone> tones;
    std::vector<SteadyTime> withdrawals;
    std::vector<std::chrono::milliseconds> gaps; // told at each preparation
    int releases = 0;
};

} // namespace quenvo::testing
