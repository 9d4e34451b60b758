#pragma once

#include "platform/SteadyTime.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

namespace quenvo {

class PeriodicTimer;

class TimerUnavailable : public std::runtime_error
{
public:
    TimerUnavailable() : std::runtime_error("Not enough timers available") { }
};

// The tick that paces the tones. Setting a value it already holds changes nothing; a new value
// cancels the pending period and, when enabled with a non-zero interval, starts a fresh one.
//
// A tick is being handled from the handler's call until finishTick(): a tone outlasts the call
// that starts it. Ticks that fall due meanwhile merge into one, delivered by finishTick().
class TickTimer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(SteadyTime due)>;

    explicit TickTimer(PeriodicTimer &platformTimer, QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    std::uint32_t intervalMs() const { return m_intervalMs; }

    // Both store the new value first, then throw TimerUnavailable if no timer can be started.
    void setEnabled(bool enabled);
    void setInterval(std::uint32_t intervalMs);

    void attach(Handler handler);
    void finishTick();

private:
    void restart();
    void onPlatformTick(SteadyTime due);
    void deliver(SteadyTime due);

    PeriodicTimer &m_platformTimer;
    Handler m_handler;
    bool m_enabled = false;
    std::uint32_t m_intervalMs = 1000;
    bool m_handling = false;
    std::optional<SteadyTime> m_merged; // latest tick that fell due while one was handled
};

} // namespace quenvo
