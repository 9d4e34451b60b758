#pragma once

#include "platform/PortAudioStream.h"
#include "platform/ToneOutput.h"

#include <QTimer>

#include <deque>
#include <memory>

namespace quenvo {

// Tones through the default sound device. The window's time line is kept here, on the UI
// thread: a tone starts when its tick fell due (or when the one before it ends) and its end is
// reported at start + length, whether or not a device plays it. The device plays that time line
// a fixed delay later, so no tone is ever late or squeezed by the device's bursts.
//
// The stream is opened when the first tone is needed and closed once released and drained.
// Without a device, or after losing it, tones are silent until the output is released; the
// console hears of it once.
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
    void sendToDevice(const Tone &tone, SteadyTime start);
    bool streamLost();
    void goSilent(const QString &why);
    void reportEnd();
    void armEndTimer();
    void closeStream();

    std::unique_ptr<PortAudioStream> m_stream;
    bool m_silent = false; // no device until released
    bool m_warned = false;
    SteadyTime m_lastEnd;
    std::deque<SteadyTime> m_pendingEnds;
    QTimer m_endTimer;
    QTimer m_closeTimer;
    Status m_closedStatus;
    std::uint64_t m_lastRenderedFrames = 0;
    SteadyTime m_lastProgress;
};

} // namespace quenvo
