#pragma once

#include "tone/SteadyTime.h"

#include <cstdint>
#include <stdexcept>

namespace quenvo {

class TimerUnavailable : public std::runtime_error
{
public:
    TimerUnavailable() : std::runtime_error("Not enough timers available") { }
};

// The tick timer's settings and the grid its ticks fall on: one tick every interval from the
// moment the running period started. Setting a value it already holds changes nothing; a new
// value cancels the running period and, when enabled with a non-zero interval, starts a fresh one.
class TickTimer
{
public:
    bool enabled() const { return m_enabled; }
    std::uint32_t intervalMs() const { return m_intervalMs; }
    bool ticking() const { return m_enabled && m_intervalMs != 0; }

    // True when the value changed: the period in progress is cancelled, and one starts at `now`.
    bool setEnabled(bool enabled, SteadyTime now);
    bool setInterval(std::uint32_t intervalMs, SteadyTime now);

    // The first tick strictly after `time` (at or after the period's start), while ticking.
    SteadyTime firstTickAfter(SteadyTime time) const;

private:
    bool m_enabled = false;
    std::uint32_t m_intervalMs = 1000;
    SteadyTime m_periodStart;
};

} // namespace quenvo
