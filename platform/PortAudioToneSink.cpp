#include "platform/PortAudioToneSink.h"

#include "platform/PortAudioStream.h"
#include "platform/QuietAudioLibraries.h"

#include <algorithm>
#include <utility>

namespace quenvo {

namespace {

constexpr std::chrono::milliseconds kDrainMargin {100};
// As many as the stream can take at once.
constexpr std::size_t kMaxWaitingTones = ToneRenderer::kMaxScheduled;

std::chrono::milliseconds untilAtLeast(SteadyTime when)
{
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(when - SteadyClock::now()),
                    std::chrono::milliseconds(0));
}

std::unique_ptr<SoundStream> openPortAudio(QString *error)
{
    return PortAudioStream::open(PortAudioToneSink::kLead, error);
}

void writeToConsole(const QString &line)
{
    printToConsole(line.toLocal8Bit().constData());
}

} // namespace

PortAudioToneSink::PortAudioToneSink(QObject *parent)
    : PortAudioToneSink(&openPortAudio, &writeToConsole, parent)
{ }

PortAudioToneSink::PortAudioToneSink(DeviceThread::Opener openStream,
                                     ConsoleReport::Writer writeLine, QObject *parent)
    : QObject(parent), m_console(std::move(writeLine)), m_deviceThread(std::move(openStream))
{
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_closeTimer, &QTimer::timeout, this, &PortAudioToneSink::closeStream);
    connect(&m_deviceThread, &DeviceThread::opened, this, &PortAudioToneSink::streamOpened);
    connect(&m_deviceThread, &DeviceThread::failed, this, &PortAudioToneSink::streamFailed);
}

void PortAudioToneSink::prepare()
{
    m_released = false;
    m_closeTimer.stop();
    if (!m_silent && m_device == Device::Closed)
        open();
}

void PortAudioToneSink::play(const ScheduledTone &tone)
{
    m_lastEnd = tone.end();
    if (m_silent)
        return;
    switch (m_device) {
    case Device::Closed:
        open();
        [[fallthrough]];
    case Device::Opening:
        if (m_waiting.size() == kMaxWaitingTones)
            m_waiting.pop_front();
        m_waiting.push_back(tone);
        return;
    case Device::Open:
        if (stillPlaying())
            submit(tone);
        return;
    }
}

// Only tones still waiting for the stream can be taken back.
void PortAudioToneSink::withdraw(SteadyTime from)
{
    std::erase_if(m_waiting, [from](const ScheduledTone &tone) { return tone.start >= from; });
}

void PortAudioToneSink::release()
{
    m_released = true;
    m_silent = false;
    const std::chrono::nanoseconds tail
        = kLead + (m_stream ? m_stream->outputLatency() : std::chrono::nanoseconds(0));
    m_closeTimer.start(untilAtLeast(m_lastEnd + tail + kDrainMargin));
}

PortAudioToneSink::Status PortAudioToneSink::status() const
{
    if (!m_stream)
        return m_closedStatus;
    return {true, m_stream->sampleRateHz(), m_stream->counters()};
}

void PortAudioToneSink::open()
{
    m_device = Device::Opening;
    m_deviceThread.open(++m_openRequest);
}

// The stream plays the time line it is given a fixed delay later: each tone is passed on that
// much ahead of its start.
void PortAudioToneSink::submit(const ScheduledTone &tone)
{
    ScheduledTone early = tone;
    early.start -= kLead;
    m_stream->submit(early);
}

void PortAudioToneSink::streamOpened(quint64 request, SoundStream *stream)
{
    if (m_device != Device::Opening || request != m_openRequest) {
        m_deviceThread.close(stream); // no longer wanted
        return;
    }
    m_stream = stream;
    m_device = Device::Open;
    const SteadyTime now = SteadyClock::now();
    m_watch.emplace(now);
    // Tones whose time passed while the stream opened are dropped, not played late.
    for (const ScheduledTone &tone : m_waiting) {
        if (tone.start >= now)
            submit(tone);
    }
    m_waiting.clear();
    m_deviceThread.start(stream);
}

void PortAudioToneSink::streamFailed(quint64 request, const QString &error)
{
    if (m_device != Device::Opening || request != m_openRequest)
        return;
    if (m_released) {
        // Asked for before the coil was put out: the next lighting tries again.
        closeStream();
        m_console.tonesSilent(ConsoleReport::Trouble::NoDevice, error);
        return;
    }
    goSilent(ConsoleReport::Trouble::NoDevice, error);
}

bool PortAudioToneSink::stillPlaying()
{
    const StreamWatch::Health health = m_watch->look(
        SteadyClock::now(), m_stream->counters().renderedFrames, m_stream->stopped());
    switch (health) {
    case StreamWatch::Health::Playing:
        return true;
    case StreamWatch::Health::Stalled:
        goSilent(ConsoleReport::Trouble::Stalled);
        return false;
    case StreamWatch::Health::Lost:
        goSilent(ConsoleReport::Trouble::Lost);
        return false;
    }
    return false;
}

void PortAudioToneSink::goSilent(ConsoleReport::Trouble trouble, const QString &detail)
{
    closeStream();
    m_silent = true;
    m_console.tonesSilent(trouble, detail);
}

// An open still under way is answered with a stream that is closed at once.
void PortAudioToneSink::closeStream()
{
    m_waiting.clear();
    m_device = Device::Closed;
    m_watch.reset();
    if (!m_stream)
        return;
    m_closedStatus = {false, m_stream->sampleRateHz(), m_stream->counters()};
    m_deviceThread.close(std::exchange(m_stream, nullptr));
}

} // namespace quenvo
