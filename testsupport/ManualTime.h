#pragma once

#include "tone/Alarm.h"
#include "tone/Clock.h"

#include <chrono>
#include <optional>

namespace quenvo::testing {

// An alarm that rings when the test's clock passes its moment, and can refuse to be set.
class ManualAlarm final : public Alarm
{
public:
    bool set(SteadyTime at) override
    {
        moment = available ? std::optional(at) : std::nullopt;
        return available;
    }
    void cancel() override { moment.reset(); }

    std::optional<SteadyTime> moment;
    bool available = true;
};

// A clock that moves only when the test says so, ringing the alarm at its moment on the way, as
// the event loop would. It starts an hour after the steady clock's zero.
class ManualTime final : public Clock
{
public:
    SteadyTime now() const override { return m_now; }
    SteadyTime start() const { return kStart; }

    void advance(std::chrono::nanoseconds step)
    {
        const SteadyTime until = m_now + step;
        while (alarm.moment && *alarm.moment <= until) {
            m_now = std::max(m_now, *alarm.moment);
            alarm.moment.reset();
            emit alarm.rang();
        }
        m_now = until;
    }

    ManualAlarm alarm;

private:
    static constexpr SteadyTime kStart = SteadyTime {} + std::chrono::hours(1);
    SteadyTime m_now = kStart;
};

} // namespace quenvo::testing
