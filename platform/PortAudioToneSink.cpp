#include "platform/PortAudioToneSink.h"

#include "platform/PortAudioStream.h"
#include "platform/QuietAudioLibraries.h"

#include <algorithm>
#include <utility>

namespace quenvo {

namespace {

constexpr std::chrono::milliseconds kDrainMargin {100};
// How often a lit coil's stream is looked at: well inside StreamWatch's limits.
constexpr std::chrono::milliseconds kWatchPeriod {250};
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
    m_watchTimer.setInterval(kWatchPeriod);
    connect(&m_watchTimer, &QTimer::timeout, this, &PortAudioToneSink::watchStream);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &PortAudioToneSink::retry);
    connect(&m_deviceThread, &DeviceThread::opened, this, &PortAudioToneSink::streamOpened);
    connect(&m_deviceThread, &DeviceThread::failed, this, &PortAudioToneSink::streamFailed);
}

void PortAudioToneSink::prepare()
{
    m_released = false;
    m_closeTimer.stop();
    m_watchTimer.start();
    if (m_device == Device::Closed) {
        // Lit again: a try that was waiting for its time is made now.
        m_retryTimer.stop();
        open();
    }
}

void PortAudioToneSink::play(const ScheduledTone &tone)
{
    m_lastEnd = tone.end();
    switch (m_device) {
    case Device::Closed:
        if (!m_retryTimer.isActive())
            open();
        [[fallthrough]];
    case Device::Opening:
        wait(tone);
        return;
    case Device::Open:
        if (stillPlaying(SteadyClock::now()))
            submit(tone);
        else
            wait(tone);
        return;
    }
}

void PortAudioToneSink::wait(const ScheduledTone &tone)
{
    if (m_waiting.size() == kMaxWaitingTones) {
        m_waiting.pop_front();
        ++m_unplayedTones;
    }
    m_waiting.push_back(tone);
}

// Only tones still waiting for the stream can be taken back.
void PortAudioToneSink::withdraw(SteadyTime from)
{
    std::erase_if(m_waiting, [from](const ScheduledTone &tone) { return tone.start >= from; });
}

void PortAudioToneSink::release()
{
    m_released = true;
    m_watchTimer.stop();
    m_retryTimer.stop();
    const std::chrono::nanoseconds tail
        = kLead + (m_stream ? m_stream->outputLatency() : std::chrono::nanoseconds(0));
    m_closeTimer.start(untilAtLeast(m_lastEnd + tail + kDrainMargin));
}

PortAudioToneSink::Status PortAudioToneSink::status() const
{
    Status status = m_closedStatus;
    if (m_stream)
        status = {true, m_stream->sampleRateHz(), m_stream->counters()};
    status.unplayedTones = m_unplayedTones;
    return status;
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
    // Tones whose time passed while no stream was open are dropped, not played late.
    for (const ScheduledTone &tone : m_waiting) {
        if (tone.start >= now)
            submit(tone);
        else
            ++m_unplayedTones;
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
        m_console.soundLost(SteadyClock::now(), ConsoleReport::Trouble::NoDevice, error);
        return;
    }
    reconnect(ConsoleReport::Trouble::NoDevice, error);
}

// False when the stream has been let go.
bool PortAudioToneSink::stillPlaying(SteadyTime now)
{
    switch (m_watch->look(now, m_stream->counters().renderedFrames, m_stream->stopped())) {
    case StreamWatch::Health::Playing:
        if (m_watch->played()) {
            m_backoff.reset();
            m_console.soundHeard(now);
        }
        return true;
    case StreamWatch::Health::Stalled:
        // It carries on when the device resumes; the tones it passed by meanwhile are dropped.
        return true;
    case StreamWatch::Health::Lost:
        reconnect(m_stream->stopped() ? ConsoleReport::Trouble::Lost
                                      : ConsoleReport::Trouble::Stalled);
        return false;
    }
    return false;
}

void PortAudioToneSink::watchStream()
{
    if (m_device == Device::Open)
        stillPlaying(SteadyClock::now());
}

// The stream goes, and a new one is opened once the backoff has passed.
void PortAudioToneSink::reconnect(ConsoleReport::Trouble trouble, const QString &detail)
{
    dropStream();
    m_console.soundLost(SteadyClock::now(), trouble, detail);
    if (!m_released)
        m_retryTimer.start(m_backoff.nextDelay());
}

void PortAudioToneSink::retry()
{
    if (!m_released && m_device == Device::Closed)
        open();
}

// Tones waiting for a stream stay, for the next one.
void PortAudioToneSink::dropStream()
{
    m_device = Device::Closed;
    m_watch.reset();
    if (!m_stream)
        return;
    m_closedStatus = {false, m_stream->sampleRateHz(), m_stream->counters()};
    m_deviceThread.close(std::exchange(m_stream, nullptr));
}

// An open still under way is answered with a stream that is closed at once.
void PortAudioToneSink::closeStream()
{
    m_unplayedTones += m_waiting.size();
    m_waiting.clear();
    dropStream();
}

} // namespace quenvo
