#pragma once

#include "platform/ConsoleReport.h"
#include "platform/DeviceThread.h"
#include "platform/PortAudioNoiseFilter.h"
#include "platform/ReconnectBackoff.h"
#include "platform/StreamCounters.h"
#include "platform/StreamWatch.h"
#include "tone/ToneSink.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <optional>

namespace quenvo {

// Tones through the default sound device, each heard from its start: it is handed to the stream
// early enough to be placed on the device's time line before that place is rendered. The stream
// is opened when the coil is lit and closed once it is out and the last tone has been heard.
//
// While the coil is lit the sound path heals: a stream that is lost (stopped by itself, or
// stalled past StreamWatch's limit) is closed and a new one opened, and a failed open is tried
// again, ReconnectBackoff apart, until one plays. Each try starts the sound library afresh, so a
// sound server that was restarted, or started late, is found. Tones whose start passes while no
// stream plays are dropped and counted, never played late. The console hears of the loss and of
// the return.
//
// Tones withdrawn may already be in the device's buffer, which only stopping the stream empties:
// closing it drops what it holds. It is closed at the quiet moment after the tone that sounds, or
// at once when none does (and a new one opened for what follows), so that no tone withdrawn
// begins. A tone that begins before the close takes effect is heard, and is not taken back. Where
// the tones leave no quiet moment between them, the close cuts the tone after the one sounding.
// Such streams are opened shallow, rendering about 0.2 s ahead instead of about 0.43 s. A stream
// keeps the buffering it was opened with; the next one opened takes the one for the tones of the
// moment.
class PortAudioToneSink final : public QObject, public ToneSink
{
    Q_OBJECT

public:
    // How late the event loop may hand a tone over on a loaded machine: timers late by up to
    // 110 ms have been seen.
    static constexpr std::chrono::milliseconds kHandOverLateness {120};
    // Before a stream is open: the lead of the stream about to open (0.34 s of buffer and two
    // callbacks of 85 ms, beside the lateness).
    static constexpr std::chrono::milliseconds kDefaultLead {650};
    // How far off the device's time line may be from what is heard: a quiet moment starts this
    // long after a tone's end.
    static constexpr std::chrono::milliseconds kHeardMargin {10};
    // From asking a stream to close until it is silent: the device thread's timer, the close
    // itself and what the sound server has mixed already. A tone that begins within this of the
    // close is heard.
    static constexpr std::chrono::milliseconds kStopTime {40};

    // Through PortAudio, reporting on stderr, where PortAudio's own failed checks are dropped.
    explicit PortAudioToneSink(QObject *parent = nullptr);
    // Through the streams `openStream` makes, reporting through `writeLine`.
    PortAudioToneSink(DeviceThread::Opener openStream, ConsoleReport::Writer writeLine,
                      QObject *parent = nullptr);

    void prepare(std::chrono::milliseconds gap) override;
    std::chrono::nanoseconds lead() const override;
    void play(const ScheduledTone &tone) override;
    std::optional<SteadyTime> withdraw(SteadyTime after) override;
    void release() override;

    // For measurements: what the running stream has done, or the last one did before it closed.
    struct Status
    {
        bool streaming = false;
        int sampleRateHz = 0;
        StreamCounters counters;
        // Handed over, but not heard from any stream: none was open, or the one that took them
        // stalled or was lost before their time.
        std::uint64_t unplayedTones = 0;
        // Late or overtaken by a stall in every stream so far: not heard.
        std::uint64_t droppedByStreams = 0;
    };
    Status status() const;

private:
    enum class Device { Closed, Opening, Open };
    // Where a tone handed over is: waiting for a stream to open, in the open stream, or in one
    // that has been let go.
    enum class Place { Waiting, Stream, Elsewhere };
    struct HandedTone
    {
        ScheduledTone tone;
        Place place = Place::Waiting;
    };
    // When a stream is to close so that the tones from firstUnheard on are not heard.
    struct Stop
    {
        SteadyTime at;
        std::deque<HandedTone>::iterator firstUnheard;
    };

    void open();
    Stop quietStop(std::deque<HandedTone>::iterator first, SteadyTime now) const;
    void streamOpened(quint64 request, quenvo::SoundStream *stream);
    void streamFailed(quint64 request, const QString &error);
    void submit(HandedTone &handed);
    bool streamTakesTones(SteadyTime now);
    void watchStream();
    void reconnect();
    void retry();
    void letGo(SteadyTime closeAt);
    void noteClosing();
    void submitWaiting();
    void dropEnded(SteadyTime now);
    void forget(const HandedTone &handed);
    void closeStream();
    SteadyTime lastEnd() const;

    ConsoleReport m_console;
    Device m_device = Device::Closed;
    quint64 m_openRequest = 0; // the request whose answer is awaited
    std::deque<HandedTone> m_handed; // in order, until they have ended
    SoundStream *m_stream = nullptr; // while Open; owned by m_deviceThread
    std::optional<StreamWatch> m_watch; // while Open
    // A stall was noticed, and no stream has played since: from when the stalled one last played.
    std::optional<SteadyTime> m_stalledSince;
    bool m_deviceResumed = false; // since the stall, a stream has played
    bool m_openedWhileHeld = false; // the open stream, since the stall, before the device played
    bool m_released = true;
    // The tones of the moment leave a quiet moment to stop in; the streams to come are deep.
    bool m_quietBetweenTones = true;
    QTimer m_closeTimer;
    QTimer m_watchTimer; // while lit
    QTimer m_retryTimer; // till the next try at opening a stream
    ReconnectBackoff m_backoff;
    Status m_closedStatus;
    std::uint64_t m_unplayedTones = 0;
    std::uint64_t m_droppedByClosedStreams = 0;
    std::optional<PortAudioNoiseFilter> m_noiseFilter; // through PortAudio; outlives the streams
    DeviceThread m_deviceThread; // last: closes the streams before the rest goes
};

} // namespace quenvo
