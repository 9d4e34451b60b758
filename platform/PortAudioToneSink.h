#pragma once

#include "core/ToneSink.h"
#include "platform/ConsoleReport.h"
#include "platform/DeviceThread.h"
#include "platform/StreamCounters.h"
#include "platform/StreamWatch.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <optional>

namespace quenvo {

// Tones through the default sound device. The stream is opened when the coil is lit and closed
// once it is out and the last tone has been played. Without a device, or after losing it, tones
// are silent until the coil is put out; the console hears of it once. Tones handed over while the
// stream opens are passed on before it starts.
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
    };
    Status status() const;

private:
    enum class Device { Closed, Opening, Open };

    void open();
    void streamOpened(quint64 request, quenvo::SoundStream *stream);
    void streamFailed(quint64 request, const QString &error);
    void submit(const ScheduledTone &tone);
    bool stillPlaying();
    void goSilent(ConsoleReport::Trouble trouble, const QString &detail = {});
    void closeStream();

    ConsoleReport m_console;
    Device m_device = Device::Closed;
    quint64 m_openRequest = 0; // the request whose answer is awaited
    std::deque<ScheduledTone> m_waiting; // handed over while the stream opens
    SoundStream *m_stream = nullptr; // while Open; owned by m_deviceThread
    std::optional<StreamWatch> m_watch; // while Open
    bool m_released = true;
    bool m_silent = false; // no device until released
    SteadyTime m_lastEnd;
    QTimer m_closeTimer;
    Status m_closedStatus;
    DeviceThread m_deviceThread; // last: closes the streams before the rest goes
};

} // namespace quenvo
