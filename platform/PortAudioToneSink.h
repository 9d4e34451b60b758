#pragma once

#include "core/ToneSink.h"
#include "platform/ConsoleReport.h"
#include "platform/DeviceThread.h"
#include "platform/ReconnectBackoff.h"
#include "platform/StreamCounters.h"
#include "platform/StreamWatch.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <optional>

namespace quenvo {

// Tones through the default sound device. The stream is opened when the coil is lit and closed
// once it is out and the last tone has been played. Tones handed over while the stream opens are
// passed on before it starts.
//
// While the coil is lit the sound path heals: a stream that is lost (stopped by itself, or
// stalled past StreamWatch's limit) is closed and a new one opened, and a failed open is tried
// again, ReconnectBackoff apart, until one plays. Each try starts the sound library afresh, so a
// sound server that was restarted, or started late, is found. Tones whose start passes while no
// stream plays are dropped and counted, never played late. The console hears of the loss and of
// the return.
class PortAudioToneSink final : public QObject, public ToneSink
{
    Q_OBJECT

public:
    // Longer than the longest wait the event loop gives a tick plus a burst of the device.
    static constexpr std::chrono::milliseconds kLead {250};

    // Through PortAudio, reporting on stderr.
    explicit PortAudioToneSink(QObject *parent = nullptr);
    // Through the streams `openStream` makes, reporting through `writeLine`.
    PortAudioToneSink(DeviceThread::Opener openStream, ConsoleReport::Writer writeLine,
                      QObject *parent = nullptr);

    void prepare() override;
    std::chrono::nanoseconds lead() const override { return kLead; }
    void play(const ScheduledTone &tone) override;
    void withdraw(SteadyTime from) override;
    void release() override;

    // For measurements: what the running stream has done, or the last one did before it closed.
    struct Status
    {
        bool streaming = false;
        int sampleRateHz = 0;
        StreamCounters counters;
        // Handed over while no stream could play them, and dropped.
        std::uint64_t unplayedTones = 0;
    };
    Status status() const;

private:
    enum class Device { Closed, Opening, Open };

    void open();
    void streamOpened(quint64 request, quenvo::SoundStream *stream);
    void streamFailed(quint64 request, const QString &error);
    void submit(const ScheduledTone &tone);
    void wait(const ScheduledTone &tone);
    bool stillPlaying(SteadyTime now);
    void watchStream();
    void reconnect(ConsoleReport::Trouble trouble, const QString &detail = {});
    void retry();
    void dropStream();
    void closeStream();

    ConsoleReport m_console;
    Device m_device = Device::Closed;
    quint64 m_openRequest = 0; // the request whose answer is awaited
    std::deque<ScheduledTone> m_waiting; // handed over while no stream is open
    SoundStream *m_stream = nullptr; // while Open; owned by m_deviceThread
    std::optional<StreamWatch> m_watch; // while Open
    bool m_released = true;
    SteadyTime m_lastEnd;
    QTimer m_closeTimer;
    QTimer m_watchTimer; // while lit
    QTimer m_retryTimer; // till the next try at opening a stream
    ReconnectBackoff m_backoff;
    Status m_closedStatus;
    std::uint64_t m_unplayedTones = 0;
    DeviceThread m_deviceThread; // last: closes the streams before the rest goes
};

} // namespace quenvo
