#include "tone/Coil.h"

#include "tone/Alarm.h"
#include "tone/Clock.h"
#include "tone/SuspendBlocker.h"
#include "tone/ToneSink.h"

#include <algorithm>

namespace quenvo {

namespace {

// A tone's time has passed, but the sink has not yet heard the server play it to its end: how
// soon to look again. The server tells its position every few milliseconds.
constexpr std::chrono::milliseconds kOverPoll {5};

} // namespace

Coil::Coil(ToneSink &sink, const Clock &clock, Alarm &alarm, SuspendBlocker &suspendBlocker,
           QObject *parent)
    : QObject(parent), m_sink(sink), m_clock(clock), m_alarm(alarm),
      m_suspendBlocker(suspendBlocker), m_engine(sink)
{
    connect(&m_alarm, &Alarm::rang, this, &Coil::onAlarm);
}

// However the program ends, a coil that goes away lit no longer needs the machine awake.
Coil::~Coil()
{
    if (lit())
        m_suspendBlocker.allowSleep();
}

void Coil::light(const LightSettings &settings)
{
    const SteadyTime now = m_clock.now();
    if (m_ticks.setEnabled(true, now)) {
        m_suspendBlocker.keepAwake();
        restartPeriod(now);
    }
    const bool toneChanged = settings.toneLengthMs != m_engine.ToneLength
        || settings.baseFrequencyHz != m_engine.BaseFrequency;
    m_engine.ToneLength = settings.toneLengthMs;
    const bool restarted = m_ticks.setInterval(settings.intervalMs, now);
    if (restarted)
        restartPeriod(now);
    m_engine.BaseFrequency = settings.baseFrequencyHz;

    // Tones handed over ahead of their ticks were made with the settings before these.
    if (!restarted && toneChanged) {
        if (const std::optional<SteadyTime> from = withdrawUnheard(now)) {
            m_nextStart = from;
            setAlarm();
        }
    }
}

void Coil::extinguish()
{
    const SteadyTime now = m_clock.now();
    if (m_ticks.setEnabled(false, now)) {
        m_suspendBlocker.allowSleep();
        restartPeriod(now);
    }
}

// The period in progress is cancelled with the tones handed over for it; a fresh one starts if
// ticks are to come. Throws TimerUnavailable when they are, but no alarm can be set.
void Coil::restartPeriod(SteadyTime now)
{
    withdrawUnheard(now);
    if (!m_ticks.ticking()) {
        m_nextStart.reset();
        m_sink.release();
        setAlarm();
        return;
    }
    m_sink.prepare();
    // The sink cannot sound a tone sooner than it says: the first one waits for it, rather than
    // be dropped with its offset.
    m_nextStart
        = std::max({m_ticks.firstTickAfter(now), m_lastEnd,
                    now + std::chrono::ceil<std::chrono::milliseconds>(m_sink.earliestStart())});
    if (!setAlarm()) {
        m_nextStart.reset();
        throw TimerUnavailable();
    }
}

// Tones handed over that have not begun by `now` and that the sink can still take back are not
// heard, and give their offsets back: the sink takes back the last ones handed, and the sequence
// steps back by as many. Those it cannot take back are heard, or begun, and keep theirs. Returns
// the start of the first tone taken back.
std::optional<SteadyTime> Coil::withdrawUnheard(SteadyTime now)
{
    const std::size_t count = std::min(m_sink.withdraw(now), m_handed.size());
    if (count == 0)
        return std::nullopt;
    const SteadyTime from = m_handed[m_handed.size() - count].start;
    for (std::size_t i = 0; i < count; ++i) {
        m_handed.pop_back();
        m_engine.UndoOffset();
    }
    m_lastEnd = m_handed.empty() ? SteadyTime {} : m_handed.back().end();
    return from;
}

// The tones whose time has passed and that the sink says are over.
int Coil::takeEnded(SteadyTime now)
{
    const std::uint64_t over = m_sink.tonesOver();
    int ended = 0;
    while (!m_handed.empty() && m_handed.front().end() <= now && m_overReported < over) {
        m_handed.pop_front();
        ++m_overReported;
        ++ended;
    }
    return ended;
}

void Coil::onAlarm()
{
    const SteadyTime now = m_clock.now();
    const int ended = takeEnded(now);
    if (m_nextStart)
        handOver(now);
    setAlarm();
    // Last: whoever hears of it may look at the coil, or open a modal box and its event loop.
    for (int i = 0; i < ended; ++i)
        emit toneEnded();
}

void Coil::handOver(SteadyTime now)
{
    const auto lead = m_sink.lead();
    while (*m_nextStart - lead <= now) {
        if (*m_nextStart < now) {
            // This thread was held past the tone's start. Its tick and any that fell due since
            // merge into one, whose tone is dropped rather than played late; the rhythm resumes.
            m_engine.NextOffset(kOffsetRangeHz); // its offset is used, as by a tone not heard
            ++m_droppedTones;
            m_nextStart = std::max(m_ticks.firstTickAfter(now), m_lastEnd);
            continue;
        }
        const ScheduledTone tone = m_engine.SoundNextTone(*m_nextStart);
        m_handed.push_back(tone);
        m_lastEnd = tone.end();
        m_nextStart = std::max(m_ticks.firstTickAfter(tone.start), tone.end());
    }
}

// Wakes for whatever comes first: the end of the tone heard next, or the next hand-over.
bool Coil::setAlarm()
{
    std::optional<SteadyTime> next;
    if (!m_handed.empty()) {
        const SteadyTime now = m_clock.now();
        next = std::max(m_handed.front().end(),
                        m_handed.front().end() <= now ? now + kOverPoll : SteadyTime {});
    }
    if (m_nextStart) {
        const SteadyTime handOverAt = *m_nextStart - m_sink.lead();
        next = next ? std::min(*next, handOverAt) : handOverAt;
    }
    if (!next) {
        m_alarm.cancel();
        return true;
    }
    return m_alarm.set(*next);
}

} // namespace quenvo
