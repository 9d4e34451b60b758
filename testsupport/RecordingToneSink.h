#pragma once

#include "core/ToneSink.h"

#include <algorithm>
#include <vector>

namespace quenvo::testing {

// Keeps the tones it is handed, less those withdrawn: what a listener would hear.
class RecordingToneSink final : public ToneSink
{
public:
    void prepare() override { ++preparations; }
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
    int preparations = 0;
    int releases = 0;
};

} // namespace quenvo::testing
