#pragma once

#include "tone/ScheduledTone.h"
#include "tone/TickTimer.h"
#include "tone/ToneEngine.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace quenvo {

class Alarm;
class Clock;
class SuspendBlocker;
class ToneSink;

struct LightSettings
{
    std::uint32_t intervalMs = 0;
    std::int32_t toneLengthMs = 0;
    std::int32_t baseFrequencyHz = 0;
};

// From the end of one tone to the start of the next; none when ticks come faster than tones end.
constexpr std::chrono::milliseconds gapBetweenTones(const LightSettings &settings)
{
    const std::int64_t gap = static_cast<std::int64_t>(settings.intervalMs) - settings.toneLengthMs;
    return std::chrono::milliseconds(gap > 0 ? gap : 0);
}

// The coil: lit, it sounds one tone per tick and reports each tone's end; out, it is silent.
//
// Its time line is known ahead. Ticks fall on a grid from the moment the period started; a tick
// sounds the next tone of the engine from its due time, or from the end of the tone before when
// that one still sounds, so tones never overlap. Ticks that fall due while a tone sounds merge
// into one, due at the first of them. Each tone is handed to the sink its lead ahead of its start,
// and its end is reported when it has been heard. Everything runs on the thread the coil lives on,
// woken by one alarm.
class Coil : public QObject
{
    Q_OBJECT

public:
    Coil(ToneSink &sink, const Clock &clock, Alarm &alarm, SuspendBlocker &suspendBlocker,
         QObject *parent = nullptr);
    ~Coil() override;

    // Lights the coil with these settings, or takes them afresh while lit: switches the tick timer
    // on, sets the tone length, the interval and the base frequency, in that order. The period
    // restarts only if the interval changed. Throws TimerUnavailable when a fresh period needs a
    // timer the system cannot provide; what was set before that stays set.
    void light(const LightSettings &settings);
    // No tone begins after this; one being heard ends as it would, and its end is reported.
    void extinguish();

    bool lit() const { return m_ticks.enabled(); }
    const TickTimer &tickTimer() const { return m_ticks; }
    // Ticks whose tone could not be handed over before its start, because this thread was held.
    std::uint64_t droppedTones() const { return m_droppedTones; }

signals:
    // A tone has been heard to its end.
    void toneEnded();

private:
    struct HandedTone
    {
        ScheduledTone tone;
        std::uint32_t randomStateBefore = 0; // to give its offset back
    };

    void restartPeriod(SteadyTime now);
    std::optional<SteadyTime> withdrawUnheard(SteadyTime now);
    void onAlarm();
    void handOver(SteadyTime now);
    bool setAlarm();

    ToneSink &m_sink;
    const Clock &m_clock;
    Alarm &m_alarm;
    SuspendBlocker &m_suspendBlocker;
    ToneEngine m_engine; // sounds its tones through m_sink
    TickTimer m_ticks;
    std::deque<HandedTone> m_handed; // handed to the sink, in order; their ends not yet reported
    SteadyTime m_lastEnd; // of the last tone that is to be heard
    std::optional<SteadyTime> m_nextStart; // of the next tone, while ticks come
    std::chrono::milliseconds m_gap {0}; // between tones, as the sink is told
    std::uint64_t m_droppedTones = 0;
};

} // namespace quenvo
