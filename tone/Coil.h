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

// The coil: lit, it sounds one tone per tick and reports each tone's end; out, it is silent.
//
// Its time line is known ahead. Ticks fall on a grid from the moment the period started; a tick
// sounds the next tone of the engine from its due time, or from the end of the tone before when
// that one still sounds, so tones never overlap. Ticks that fall due while a tone sounds merge
// into one, due at the first of them; the first tone after lighting comes no sooner than the sink
// can sound it. Each tone is handed to the sink its lead ahead of its start, and its end is
// reported once its time has passed and the sink says it is over. When their ticks are cancelled,
// the sink takes back the tones it can still keep from being heard, and says how many: the coil
// steps the offsets back by as many; the others are heard and reported as any tone. Everything
// runs on the thread the coil lives on, woken by one alarm.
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
    // No tone begins after this that the sink can still keep from being heard; one being heard
    // ends as it would. The end of every tone heard is reported, of those after this too.
    void extinguish();

    bool lit() const { return m_ticks.enabled(); }
    const TickTimer &tickTimer() const { return m_ticks; }
    // Ticks whose tone could not be handed over before its start, because this thread was held.
    std::uint64_t droppedTones() const { return m_droppedTones; }

signals:
    // A tone has been heard to its end.
    void toneEnded();

private:
    void restartPeriod(SteadyTime now);
    std::optional<SteadyTime> withdrawUnheard(SteadyTime now);
    int takeEnded(SteadyTime now);
    void onAlarm();
    void handOver(SteadyTime now);
    bool setAlarm();

    ToneSink &m_sink;
    const Clock &m_clock;
    Alarm &m_alarm;
    SuspendBlocker &m_suspendBlocker;
    ToneEngine m_engine; // sounds its tones through m_sink
    TickTimer m_ticks;
    std::deque<ScheduledTone> m_handed; // handed to the sink, in order; their ends not yet reported
    std::uint64_t m_overReported = 0; // of the sink's tones over, those reported
    SteadyTime m_lastEnd; // of the last tone that is to be heard
    std::optional<SteadyTime> m_nextStart; // of the next tone, while ticks come
    std::uint64_t m_droppedTones = 0;
};

} // namespace quenvo
