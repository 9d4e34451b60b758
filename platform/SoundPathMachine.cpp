/*
 * Moves m_state on the UI thread as the sink calls open, lit and out and the stream reports
 * streamReady, failed and progressed. A single alarm, re-set by scheduleAlarm after each move,
 * calls look() on the actions and then watch(), which times out connections, retries after
 * backoff, corks once quiet and detects stalls. Every change of state goes through enter, which
 * stamps m_since, the base for the connect timeout and the stall count.
 */
#include "platform/SoundPathMachine.h"

#include "tone/Alarm.h"
#include "tone/Clock.h"

#include <algorithm>

namespace quenvo {

SoundPathMachine::SoundPathMachine(Actions &actions, const Clock &clock, Alarm &alarm,
                                   ConsoleReport &console, QObject *parent)
    : QObject(parent), m_actions(actions), m_clock(clock), m_alarm(alarm), m_console(console)
{
    QObject::connect(&m_alarm, &Alarm::rang, this, &SoundPathMachine::onAlarm);
}

void SoundPathMachine::open()
{
    // Only Idle connects; a machine already connecting, ready or backing off keeps its course,
    // though its alarm is set afresh.
    if (m_state == State::Idle)
        connect();
    scheduleAlarm();
}

void SoundPathMachine::lit()
{
    const SteadyTime now = m_clock.now();
    m_lit = true;
    m_quietAt.reset();
    switch (m_state) {
    case State::Idle:
    case State::BackingOff: // lit again: a try that waited for its time is made now
        // Starts the silence clock; watch reports the silence once it reaches kSilenceReported.
        m_silentSince = now;
        connect();
        break;
    case State::Connecting:
        m_silentSince = now;
        break;
    case State::Ready:
        m_actions.uncork();
        enter(State::Playing);
        break;
    case State::Playing: // still playing out the last lighting's tones
        break;
    }
    scheduleAlarm();
}

void SoundPathMachine::out(SteadyTime quietAt)
{
    m_lit = false;
    m_silentSince.reset();
    switch (m_state) {
    case State::Playing:
        // Playing goes on until the last tone ends; watch corks at quietAt.
        m_quietAt = quietAt;
        break;
    case State::BackingOff:
        m_actions.dropConnection();
        // SteadyTime::max() makes every tone still held overdue, so all are counted over.
        m_actions.dropOverdue(SteadyTime::max()); // nothing plays them now
        enter(State::Idle);
        break;
    case State::Idle:
    case State::Connecting: // it comes ready corked
    case State::Ready:
        break;
    }
    scheduleAlarm();
}

void SoundPathMachine::streamReady()
{
    if (m_state != State::Connecting)
        return;
    if (m_lit) {
        m_actions.uncork();
        enter(State::Playing);
    } else {
        enter(State::Ready);
    }
    scheduleAlarm();
}

void SoundPathMachine::failed(const QString &detail)
{
    const SteadyTime now = m_clock.now();
    switch (m_state) {
    case State::Idle:
    case State::BackingOff:
        // A failure in Idle or BackingOff is ignored: no connection is meant to exist there.
        return;
    case State::Connecting:
        if (m_lit)
            m_console.soundLost(now, ConsoleReport::Trouble::NoDevice, detail);
        break;
    case State::Ready:
        break;
    case State::Playing:
        if (m_lit) {
            m_console.soundLost(now, ConsoleReport::Trouble::Lost);
            if (!m_silentSince)
                m_silentSince = std::min(now, m_lastProgress);
        }
        break;
    }
    m_actions.dropConnection();
    m_stalled = false;
    if (m_lit) {
        // With the backoff fresh, the first retry falls 250 ms from now, the next ones 500 ms and
        // then 1000 ms.
        m_retryAt = now + m_backoff.nextDelay();
        enter(State::BackingOff);
    } else {
        m_actions.dropOverdue(SteadyTime::max()); // nothing plays them now
        enter(State::Idle); // the next lighting connects
    }
    scheduleAlarm();
}

void SoundPathMachine::progressed(SteadyTime at)
{
    // Only forward moves count; an equal or older time is a report already taken.
    if (at <= m_lastProgress)
        return;
    m_lastProgress = at;
    if (m_state != State::Playing)
        return;
    if (m_stalled) {
        m_stalled = false;
        // A stall ends at the first progress: what the stream held is dropped through resync
        // before the silence is closed.
        m_actions.resync();
    }
    // Playing again, so the next failure waits kFirst once more.
    m_backoff.reset();
    if (m_silentSince && m_lit) {
        // A silence that lasted, though no look fell in its last moments, is told all the same.
        if (at - *m_silentSince >= kSilenceReported)
            m_console.soundLost(at, ConsoleReport::Trouble::Stalled);
        m_silentSince.reset();
        m_console.soundHeard(m_clock.now());
    }
}

void SoundPathMachine::onAlarm()
{
    m_actions.look();
    watch(m_clock.now());
    scheduleAlarm();
}

void SoundPathMachine::enter(State state)
{
    m_state = state;
    m_since = m_clock.now();
}

void SoundPathMachine::connect()
{
    m_actions.connectAnew(m_lit);
    m_retryAt.reset();
    enter(State::Connecting);
}

void SoundPathMachine::watch(SteadyTime now)
{
    switch (m_state) {
    case State::Idle:
    case State::Ready:
        return;
    case State::Connecting:
        // A server that accepts the socket but never answers is given up after kConnectTimeout and
        // handled as a failure.
        if (now - m_since >= kConnectTimeout) {
            failed(QStringLiteral("the sound server does not answer"));
            return;
        }
        break;
    case State::BackingOff:
        if (m_retryAt && now >= *m_retryAt)
            connect();
        break;
    case State::Playing:
        if (!m_lit) {
            // The last tone has been heard: corking now makes the stream rest in Ready.
            if (m_quietAt && now >= *m_quietAt) {
                m_actions.cork();
                m_quietAt.reset();
                enter(State::Ready);
            }
            return;
        }
        // Counted from the later of the last progress and the start of playing.
        if (const SteadyTime from = std::max(m_lastProgress, m_since);
            !m_stalled && now - from >= kStallAfter) {
            m_stalled = true;
            if (!m_silentSince)
                m_silentSince = from;
        }
        break;
    }
    // Only while lit and silent: overdue tones are dropped on each look, and a silence of
    // kSilenceReported or more is passed to the console on each look.
    if (!m_lit || !m_silentSince)
        return;
    m_actions.dropOverdue(now);
    if (now - *m_silentSince >= kSilenceReported) {
        m_console.soundLost(now,
                            m_state == State::Playing ? ConsoleReport::Trouble::Stalled
                                                      : ConsoleReport::Trouble::NoDevice);
    }
}

// Watches while anything may change without a word from the stream; rests when corked or idle.
void SoundPathMachine::scheduleAlarm()
{
    const SteadyTime now = m_clock.now();
    std::optional<SteadyTime> next;
    switch (m_state) {
    case State::Idle:
    case State::Ready:
        break;
    case State::Connecting:
        next = now + kWatchPeriod;
        break;
    case State::BackingOff:
        next = now + kWatchPeriod;
        if (m_retryAt)
            next = std::min(*next, std::max(*m_retryAt, now));
        break;
    case State::Playing:
        next = now + kWatchPeriod;
        if (m_quietAt)
            next = std::min(*next, std::max(*m_quietAt, now));
        break;
    }
    // Idle and Ready set no alarm, so nothing looks at the stream until a call moves the machine.
    if (next)
        m_alarm.set(*next);
    else
        m_alarm.cancel();
}

} // namespace quenvo
