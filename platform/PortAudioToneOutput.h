#pragma once

#include "platform/PortAudioStream.h"
#include "platform/ToneOutput.h"

#include <QTimer>

#include <deque>

class QThread;

namespace quenvo {

class PortAudioDevice;

// Tones through the default sound device. The window's time line is kept here, on the UI
// thread: a tone starts when its tick fell due (or when the one before it ends) and its end is
// reported at start + length, whether or not a device plays it. The device plays that time line
// a fixed delay later, so no tone is ever late or squeezed by the device's bursts.
//
// The stream is opened when the first tone is needed and closed once released and drained.
// Without a device, or after losing it, tones are silent until the output is released; the
// console hears of it once.
//
// Streams are opened and closed on a thread of their own: against a sound server that has stopped
// answering, opening one waits libpulse's 30 s request timeout for each device it probes, and
// closing one twice that. Tones asked for while the stream opens are handed to it once it is open.
class PortAudioToneOutput final : public ToneOutput
{
public:
    // Longer than the longest wait the event loop gives a tick plus a burst of the device.
    static constexpr std::chrono::milliseconds kScheduleDelay {250};

    explicit PortAudioToneOutput(QObject *parent = nullptr);
    ~PortAudioToneOutput() override;

    void play(const Tone &tone) override;
    void release() override;

    // For measurements: what the running stream has done, or the last one did before it closed.
    struct Status
    {
        bool streaming = false;
        int sampleRateHz = 0;
        PortAudioStream::Counters counters;
    };
    Status status() const;

private:
    enum class Device { Closed, Opening, Open };

    void sendToDevice(const Tone &tone, SteadyTime start);
    void streamOpened(quint64 request, PortAudioStream *stream);
    void streamFailed(quint64 request, const QString &error);
    bool streamLost();
    void goSilent(const QString &why);
    void warnOnce(const QString &why);
    void reportEnd();
    void armEndTimer();
    void closeStream();
    void closeOnDeviceThread(PortAudioStream *stream);

    Device m_device = Device::Closed;
    quint64 m_openRequest = 0; // the request whose answer is awaited
    std::deque<ToneRequest> m_waiting; // asked for while the stream opens, the latest kept
    PortAudioStream *m_stream = nullptr; // while Open; owned by m_portAudio
    bool m_releasedWhileOpening = false;
    bool m_silent = false; // no device until released
    bool m_warned = false;
    SteadyTime m_lastEnd;
    std::deque<SteadyTime> m_pendingEnds;
    QTimer m_endTimer;
    QTimer m_closeTimer;
    Status m_closedStatus;
    std::uint64_t m_lastRenderedFrames = 0;
    SteadyTime m_lastProgress;
    QThread *m_deviceThread; // owned, but left running at the end if PortAudio will not let go
    PortAudioDevice *m_portAudio; // lives on m_deviceThread, deleted as it finishes
};

} // namespace quenvo
