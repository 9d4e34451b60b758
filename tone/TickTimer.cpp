#include "tone/TickTimer.h"

#include "platform/PeriodicTimer.h"

#include <algorithm>

namespace quenvo {

TickTimer::TickTimer(PeriodicTimer &platformTimer, QObject *parent)
    : QObject(parent), m_platformTimer(platformTimer)
{
    connect(&m_platformTimer, &PeriodicTimer::ticked, this, &TickTimer::onPlatformTick);
}

void TickTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    restart();
}

void TickTimer::setInterval(std::uint32_t intervalMs)
{
    if (intervalMs == m_intervalMs)
        return;
    m_intervalMs = intervalMs;
    restart();
}

void TickTimer::attach(Handler handler)
{
    m_handler = std::move(handler);
    restart();
}

void TickTimer::finishTick()
{
    m_handling = false;
    if (const std::optional<SteadyTime> merged = std::exchange(m_merged, std::nullopt))
        deliver(*merged);
}

void TickTimer::restart()
{
    m_platformTimer.stop();
    m_merged.reset();
    if (!m_enabled || m_intervalMs == 0 || !m_handler)
        return;
    const auto interval
        = std::min(std::chrono::milliseconds(m_intervalMs), m_platformTimer.maxInterval());
    if (!m_platformTimer.start(interval))
        throw TimerUnavailable();
}

void TickTimer::onPlatformTick(SteadyTime due)
{
    if (m_handling)
        m_merged = due;
    else
        deliver(due);
}

void TickTimer::deliver(SteadyTime due)
{
    m_handling = true;
    m_handler(due);
}

} // namespace quenvo
