#pragma once

#include "core/ToneSink.h"
#include "platform/StreamCounters.h"

#include <QObject>
#include <QTimer>

#include <deque>

class QThread;

namespace quenvo {

class PortAudioDevice;
class PortAudioStream;

// Tones through the default sound device. The stream is opened when the coil is lit and closed
// once it is out and the last tone has been played. Without a device, or after losing it, tones
// are silent until the coil is put out; the console hears of it once.
//
// Streams are opened and closed on a thread of their own: against a sound server that has stopped
// answering, opening one waits libpulse's 30 s request timeout for each device it probes, and
// closing one twice that. Tones handed over while the stream opens are passed on once it is open.
class PortAudioToneSink final : public QObject, public ToneSink
{
    Q_OBJECT

public:
    // Longer than the longest wait the event loop gives a tick plus a burst of the device.
    static constexpr std::chrono::milliseconds kLead {250};

    explicit PortAudioToneSink(QObject *parent = nullptr);
    ~PortAudioToneSink() override;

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
    };
    Status status() const;

private:
    enum class Device { Closed, Opening, Open };

    void open();
    void streamOpened(quint64 request, quenvo::PortAudioStream *stream);
    void streamFailed(quint64 request, const QString &error);
    void submit(const ScheduledTone &tone);
    bool streamLost();
    void goSilent(const QString &why);
    void warnOnce(const QString &why);
    void closeStream();
    void closeOnDeviceThread(PortAudioStream *stream);

    Device m_device = Device::Closed;
    quint64 m_openRequest = 0; // the request whose answer is awaited
    std::deque<ScheduledTone> m_waiting; // handed over while the stream opens
    PortAudioStream *m_stream = nullptr; // while Open; owned by m_portAudio
    bool m_released = true;
    bool m_silent = false; // no device until released
    bool m_warned = false;
    SteadyTime m_lastEnd;
    QTimer m_closeTimer;
    Status m_closedStatus;
    std::uint64_t m_lastRenderedFrames = 0;
    SteadyTime m_lastProgress;
    QThread *m_deviceThread; // owned, but left running at the end if PortAudio will not let go
    PortAudioDevice *m_portAudio; // lives on m_deviceThread, deleted as it finishes
};

} // namespace quenvo
