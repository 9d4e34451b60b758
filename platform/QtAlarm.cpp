#include "platform/QtAlarm.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace quenvo {

QtAlarm::QtAlarm(QObject *parent) : Alarm(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Alarm::rang);
}

bool QtAlarm::set(SteadyTime at)
{
    using std::chrono::milliseconds;
    // Rounded up, so it never rings before its moment; a moment further ahead than a QTimer
    // reaches rings early, and whoever set it sets it again.
    const auto wait = std::chrono::ceil<milliseconds>(at - SteadyClock::now());
    m_timer.start(std::clamp(wait, milliseconds(0), milliseconds(std::numeric_limits<int>::max())));
    return m_timer.isActive();
}

void QtAlarm::cancel()
{
    m_timer.stop();
}

} // namespace quenvo
