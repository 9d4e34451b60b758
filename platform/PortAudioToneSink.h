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
// Tones withdrawn may already be in the device's buffer, which only closing the stream empties.
// When a quiet moment comes before the first of them is heard, the stream is closed then (and a
// new one opened for what follows), so none of them begins. Where the tones leave no such moment
// between them, the stream fades out the tone it is rendering, and what it had rendered by then
// is still heard: so those streams are opened shallow, rendering about 0.2 s ahead instead of
// about 0.43 s. A stream keeps the buffering it was opened with; the next one opened takes the one
// for the tones of the moment.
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

    // Through PortAudio, reporting on stderr, where PortAudio's own failed checks are dropped.
    explicit PortAudioToneSink(QObject *parent = nullptr);
    // Through the streams `openStream` makes, reporting through `writeLine`.
    PortAudioToneSink(DeviceThread::Opener openStream, ConsoleReport::Writer writeLine,
                      QObject *parent = nullptr);

    void prepare(std::chrono::milliseconds gap) override;
    std::chrono::nanoseconds lead() const override;
    void play(const ScheduledTone &tone) override;
    void withdraw(SteadyTime from) override;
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

    void open();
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
    Buffering m_buffering = Buffering::Deep; // for the streams to come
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
