#pragma once

#include "platform/ConsoleReport.h"
#include "platform/ReconnectBackoff.h"
#include "tone/SteadyTime.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace quenvo {

class Alarm;
class Clock;

// When the sound path connects, plays, rests and heals, as states and the events that move
// between them; what each move asks of the sound server's stream goes out through Actions. Knows
// nothing of the sound library: its clock and alarm come from outside. UI thread only.
//
//   Idle ──open / lit──▶ Connecting ──ready──▶ Ready (corked) ──lit──▶ Playing
//     ▲                  │   ▲                   ▲                        │
//     │         failed / │   │ backoff over      └──── quiet after out ───┘
//     │        too long  ▼   │                                            │ failed
//     └──── out ──── BackingOff ◀─────────────────────────────────────────┘
//
// While playing, the machine looks at the stream every kWatchPeriod. A server that stops
// answering, or a sink that stops playing, gives no failure: the stream just makes no progress.
// After kStallAfter without any, the stream counts as stalled: tones whose time passes are over,
// unheard; when it plays again, what it held is dropped and its time line taken afresh, so that
// nothing is heard late. A failed context or stream is replaced by a new one, ReconnectBackoff
// apart, while the coil is lit; while it is out, the next lighting tries again.
class SoundPathMachine : public QObject
{
    Q_OBJECT

public:
    enum class State { Idle, Connecting, Ready, Playing, BackingOff };

    // What the machine asks of the stream. Each returns at once.
    class Actions
    {
    public:
        virtual ~Actions() = default;
        // Drops any context and stream, and connects a new pair; corked unless `playing`.
        virtual void connectAnew(bool playing) = 0;
        virtual void dropConnection() = 0;
        // Corks the stream and drops what it holds: the coil is out and its tones are heard.
        virtual void cork() = 0;
        virtual void uncork() = 0;
        // The stream plays again after a stall: what it held is dropped, its time line taken
        // afresh.
        virtual void resync() = 0;
        // Nothing plays: tones that end before `now` are over, unheard.
        virtual void dropOverdue(SteadyTime now) = 0;
        // Tells the machine what the stream did since the last look, through its events.
        virtual void look() = 0;
    };

    static constexpr std::chrono::milliseconds kWatchPeriod {100};
    // A connection that takes this long is given up and tried again: a stopped server accepts
    // the socket but never answers.
    static constexpr std::chrono::milliseconds kConnectTimeout {1500};
    // Far more than the stream's own buffering: no progress this long is a stall.
    static constexpr std::chrono::milliseconds kStallAfter {250};
    // A silence the console is told of: one the user hears, longer than a hiccup.
    static constexpr std::chrono::seconds kSilenceReported {2};

    SoundPathMachine(Actions &actions, const Clock &clock, Alarm &alarm, ConsoleReport &console,
                     QObject *parent = nullptr);

    // Connects ahead of the first lighting, so that the first tone comes without delay.
    void open();
    // The coil is lit: the stream plays, connecting first if need be.
    void lit();
    // The coil is out: the stream is corked once `quietAt` has passed (its last tone heard).
    void out(SteadyTime quietAt);

    // Events from the stream, told through Actions::look or as they come.
    void streamReady();
    // The context or the stream failed or ended; detail: the sound library's words.
    void failed(const QString &detail);
    // The stream's heard position last moved forward at `at`.
    void progressed(SteadyTime at);

    State state() const { return m_state; }
    bool stalled() const { return m_stalled; }

private:
    void onAlarm();
    void enter(State state);
    void connect();
    void watch(SteadyTime now);
    void scheduleAlarm();

    Actions &m_actions;
    const Clock &m_clock;
    Alarm &m_alarm;
    ConsoleReport &m_console;
    ReconnectBackoff m_backoff;
    State m_state = State::Idle;
    bool m_lit = false;
    bool m_stalled = false;
    SteadyTime m_since; // in the state, or since the last try
    std::optional<SteadyTime> m_quietAt; // out: cork then
    std::optional<SteadyTime> m_retryAt; // backing off: the next try
    SteadyTime m_lastProgress;
    // Lit and silent since then: no stream, or a stalled one.
    std::optional<SteadyTime> m_silentSince;
};

} // namespace quenvo
