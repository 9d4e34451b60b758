/*
 * A single-shot precise QTimer is armed by hand toward the next grid point, m_nextDue, so that
 * each tick is dated to its grid point and late handling never shifts the rhythm.
 */
#include "platform/QtPeriodicTimer.h"

#include <limits>

namespace quenvo {

QtPeriodicTimer::QtPeriodicTimer(QObject *parent) : PeriodicTimer(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QtPeriodicTimer::onTimeout);
}

bool QtPeriodicTimer::start(std::chrono::milliseconds interval)
{
    m_interval = interval;
    m_nextDue = SteadyClock::now() + interval;
    arm();
    return m_timer.isActive();
}

void QtPeriodicTimer::stop()
{
    m_timer.stop();
}

std::chrono::milliseconds QtPeriodicTimer::maxInterval() const
{
    return std::chrono::milliseconds(std::numeric_limits<int>::max());
}

void QtPeriodicTimer::arm()
{
    // Rounded up: a timer that fires before its grid point would tick early.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_nextDue - SteadyClock::now());
    m_timer.start(std::max(wait, std::chrono::milliseconds(0)));
}

void QtPeriodicTimer::onTimeout()
{
    const SteadyTime now = SteadyClock::now();
    // A timeout that comes before its grid point arms again for the time left rather than tick
    // early.
    if (now < m_nextDue) {
        arm();
        return;
    }
    // Missed periods are skipped, not emitted: with a 100 ms interval and now 250 ms past
    // m_nextDue, periodsLate is 2, so the tick is dated m_nextDue + 200 ms and the next falls at +
    // 300 ms.
    const auto periodsLate = (now - m_nextDue) / m_interval;
    const SteadyTime due = m_nextDue + periodsLate * m_interval;
    m_nextDue = due + m_interval;
    // Armed before emitting, so a handler that calls stop() or start() has the last word.
    arm();
    emit ticked(due);
}

} // namespace quenvo
