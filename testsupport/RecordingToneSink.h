#pragma once

#include "tone/ToneSink.h"

#include <algorithm>
#include <vector>

namespace quenvo::testing {

// Keeps the tones it is handed, less those withdrawn: what a listener would hear. Tones that begin
// within `onTheirWay` of a withdrawal, and every one before them, are heard all the same, as a
// sound output that has them on their way tells. Every tone kept is over once its time is.
class RecordingToneSink final : public ToneSink
{
public:
    void prepare() override { ++preparations; }
    std::chrono::nanoseconds lead() const override { return leadTime; }
    std::chrono::nanoseconds earliestStart() const override { return soonest; }
    void play(const ScheduledTone &tone) override { tones.push_back(tone); }
    std::size_t withdraw(SteadyTime now) override
    {
        const auto first = std::ranges::find_if(tones, [this, now](const ScheduledTone &tone) {
            return tone.start > now + onTheirWay;
        });
        const auto count = static_cast<std::size_t>(tones.end() - first);
        if (count > 0)
            withdrawals.push_back(first->start);
        tones.erase(first, tones.end());
        return count;
    }
    std::uint64_t tonesOver() const override { return tones.size(); }
    void release() override { ++releases; }

    std::chrono::nanoseconds leadTime {0};
    std::chrono::nanoseconds soonest {0};
    std::chrono::nanoseconds onTheirWay {0};
    std::vector<ScheduledTone> tones;
    std::vector<SteadyTime> withdrawals; // the start of the first tone each took back
    int preparations = 0;
    int releases = 0;
};

} // namespace quenvo::testing
