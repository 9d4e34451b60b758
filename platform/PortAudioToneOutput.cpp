#include "platform/PortAudioToneOutput.h"

#include <algorithm>
#include <cstdio>

namespace quenvo {

namespace {

// A stream whose callback has not run for this long has lost its device.
constexpr std::chrono::seconds kStallLimit {1};
constexpr std::chrono::milliseconds kDrainMargin {100};

std::chrono::milliseconds untilAtLeast(SteadyTime when)
{
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(when - SteadyClock::now()),
                    std::chrono::milliseconds(0));
}

} // namespace

PortAudioToneOutput::PortAudioToneOutput(QObject *parent) : ToneOutput(parent)
{
    for (QTimer *timer : {&m_endTimer, &m_closeTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&m_endTimer, &QTimer::timeout, this, &PortAudioToneOutput::reportEnd);
    connect(&m_closeTimer, &QTimer::timeout, this, &PortAudioToneOutput::closeStream);
}

PortAudioToneOutput::~PortAudioToneOutput() = default;

void PortAudioToneOutput::play(const Tone &tone)
{
    m_closeTimer.stop();
    const SteadyTime start = std::max(tone.due, m_lastEnd);
    m_lastEnd = start + std::chrono::milliseconds(std::max(tone.lengthMs, 0));
    m_pendingEnds.push_back(m_lastEnd);
    if (!m_endTimer.isActive())
        armEndTimer();
    sendToDevice(tone, start);
}

void PortAudioToneOutput::release()
{
    m_silent = false;
    const std::chrono::nanoseconds tail
        = kScheduleDelay + (m_stream ? m_stream->outputLatency() : std::chrono::nanoseconds(0));
    m_closeTimer.start(untilAtLeast(m_lastEnd + tail + kDrainMargin));
}

PortAudioToneOutput::Status PortAudioToneOutput::status() const
{
    if (!m_stream)
        return m_closedStatus;
    return {true, m_stream->sampleRateHz(), m_stream->counters()};
}

void PortAudioToneOutput::sendToDevice(const Tone &tone, SteadyTime start)
{
    if (m_silent)
        return;
    if (!m_stream) {
        QString error;
        m_stream = PortAudioStream::open(kScheduleDelay, &error);
        if (!m_stream) {
            goSilent(QStringLiteral("no sound output (%1)").arg(error));
            return;
        }
        m_lastRenderedFrames = 0;
        m_lastProgress = SteadyClock::now();
    } else if (streamLost()) {
        goSilent(QStringLiteral("sound output lost"));
        return;
    }
    const auto startNs
        = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    m_stream->submit({startNs, tone.frequencyHz, tone.lengthMs});
}

bool PortAudioToneOutput::streamLost()
{
    const SteadyTime now = SteadyClock::now();
    const std::uint64_t rendered = m_stream->counters().renderedFrames;
    if (rendered != m_lastRenderedFrames) {
        m_lastRenderedFrames = rendered;
        m_lastProgress = now;
    }
    return !m_stream->active() || now - m_lastProgress > kStallLimit;
}

void PortAudioToneOutput::goSilent(const QString &why)
{
    closeStream();
    m_silent = true;
    if (!std::exchange(m_warned, true))
        std::fprintf(stderr, "quenvo: %s; tones are silent\n", qPrintable(why));
}

void PortAudioToneOutput::armEndTimer()
{
    m_endTimer.start(untilAtLeast(m_pendingEnds.front()));
}

void PortAudioToneOutput::reportEnd()
{
    m_pendingEnds.pop_front();
    if (!m_pendingEnds.empty())
        armEndTimer();
    emit toneEnded();
}

void PortAudioToneOutput::closeStream()
{
    if (!m_stream)
        return;
    m_closedStatus = {false, m_stream->sampleRateHz(), m_stream->counters()};
    m_stream.reset();
}

} // namespace quenvo
