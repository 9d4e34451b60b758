/*
 * Keeps the tick grid: each setter restarts the period at `now` only when its value changes, and
 * ticks are counted in whole intervals from that start.
 */
#include "tone/TickTimer.h"

#include <algorithm>
#include <chrono>

namespace quenvo {

bool TickTimer::setEnabled(bool enabled, SteadyTime now)
{
    if (enabled == m_enabled)
        return false;
    m_enabled = enabled;
    m_periodStart = now;
    return true;
}

bool TickTimer::setInterval(std::uint32_t intervalMs, SteadyTime now)
{
    if (intervalMs == m_intervalMs)
        return false;
    m_intervalMs = intervalMs;
    m_periodStart = now;
    return true;
}

SteadyTime TickTimer::firstTickAfter(SteadyTime time) const
{
    const std::chrono::milliseconds interval(m_intervalMs);
    // Times before the start clamp to zero periods. With start 0 and 1000 ms, a time of 2000 or
    // 2500 ms gives 2 periods and a tick at 3000, strictly after.
    const auto periods = std::max(time - m_periodStart, SteadyClock::duration::zero()) / interval;
    return m_periodStart + (periods + 1) * interval;
}

} // namespace quenvo
