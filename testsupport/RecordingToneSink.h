#pragma once

#include "tone/ToneSink.h"

#include <algorithm>
#include <vector>

namespace quenvo::testing {

// Keeps the tones it is handed, less those withdrawn: what a listener would hear. Tones that begin
// within `onTheirWay` of a withdrawal, and every one before them, are heard all the same, as a
// sound output that has rendered them ahead tells.
class RecordingToneSink final : public ToneSink
{
public:
    void prepare(std::chrono::milliseconds gap) override { gaps.push_back(gap); }
    std::chrono::nanoseconds lead() const override { return leadTime; }
    void play(const ScheduledTone &tone) override { tones.push_back(tone); }
    std::optional<SteadyTime> withdraw(SteadyTime after) override
    {
        const auto first = std::ranges::find_if(tones, [this, after](const ScheduledTone &tone) {
            return tone.start > after + onTheirWay;
        });
        if (first == tones.end())
            return std::nullopt;
        const SteadyTime from = first->start;
        withdrawals.push_back(from);
        tones.erase(first, tones.end());
        return from;
    }
    void release() override { ++releases; }

    std::chrono::nanoseconds leadTime {0};
    std::chrono::nanoseconds onTheirWay {0};
    std::vector<ScheduledTone> tones;
    std::vector<SteadyTime> withdrawals; // the start of the first tone each took back
    std::vector<std::chrono::milliseconds> gaps; // told at each preparation
    int releases = 0;
};

} // namespace quenvo::testing
