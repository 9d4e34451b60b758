#pragma once

#include "platform/PeriodicTimer.h"

namespace quenvo {

// A periodic timer that ticks only when told to, and can refuse to start.
class FakePeriodicTimer final : public PeriodicTimer
{
public:
    bool start(std::chrono::milliseconds newInterval) override
    {
        ++starts;
        running = available;
        interval = newInterval;
        return available;
    }
    void stop() override { running = false; }
    std::chrono::milliseconds maxInterval() const override { return max; }

    // Delivers a tick as the event loop would, if the timer runs.
    void fire(SteadyTime due = SteadyTime {})
    {
        if (running)
            emit ticked(due);
    }

    bool available = true;
    bool running = false;
    int starts = 0;
    std::chrono::milliseconds interval {0};
    std::chrono::milliseconds max {1'000'000};
};

} // namespace quenvo
