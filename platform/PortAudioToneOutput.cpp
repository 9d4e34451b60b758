#include "platform/PortAudioToneOutput.h"

#include "platform/QuietAudioLibraries.h"

#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

namespace quenvo {

namespace {

// A stream whose callback has not run for this long has lost its device.
constexpr std::chrono::seconds kStallLimit {1};
constexpr std::chrono::milliseconds kDrainMargin {100};
// At the end, how long to wait for PortAudio to close the stream before leaving it behind.
constexpr std::chrono::seconds kDeviceThreadExitWait {2};
// As many as the stream can take at once.
constexpr std::size_t kMaxWaitingTones = ToneRenderer::kMaxScheduled;

std::chrono::milliseconds untilAtLeast(SteadyTime when)
{
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(when - SteadyClock::now()),
                    std::chrono::milliseconds(0));
}

std::int64_t steadyNs(SteadyTime time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

} // namespace

// Opens and closes the streams, and owns them: lives on the device thread, so all of PortAudio is
// called there. Deleted there as the thread finishes, closing what is still open.
class PortAudioDevice : public QObject
{
    Q_OBJECT

public:
    void open(quint64 request)
    {
        QString error;
        std::unique_ptr<PortAudioStream> stream
            = PortAudioStream::open(PortAudioToneOutput::kScheduleDelay, &error);
        if (!stream) {
            emit failed(request, error);
            return;
        }
        m_streams.push_back(std::move(stream));
        emit opened(request, m_streams.back().get());
    }

    void close(PortAudioStream *stream)
    {
        std::erase_if(m_streams, [stream](const auto &open) { return open.get() == stream; });
    }

signals:
    void opened(quint64 request, quenvo::PortAudioStream *stream);
    void failed(quint64 request, const QString &error);

private:
    std::vector<std::unique_ptr<PortAudioStream>> m_streams;
};

PortAudioToneOutput::PortAudioToneOutput(QObject *parent)
    : ToneOutput(parent), m_deviceThread(new QThread), m_portAudio(new PortAudioDevice)
{
    for (QTimer *timer : {&m_endTimer, &m_closeTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&m_endTimer, &QTimer::timeout, this, &PortAudioToneOutput::reportEnd);
    connect(&m_closeTimer, &QTimer::timeout, this, &PortAudioToneOutput::closeStream);
    m_deviceThread->setObjectName(QStringLiteral("PortAudio"));
    m_portAudio->moveToThread(m_deviceThread);
    connect(m_portAudio, &PortAudioDevice::opened, this, &PortAudioToneOutput::streamOpened);
    connect(m_portAudio, &PortAudioDevice::failed, this, &PortAudioToneOutput::streamFailed);
    connect(m_deviceThread, &QThread::finished, m_portAudio, &QObject::deleteLater);
    m_deviceThread->start();
}

PortAudioToneOutput::~PortAudioToneOutput()
{
    closeStream();
    QThread *const thread = m_deviceThread;
    QMetaObject::invokeMethod(m_portAudio, [thread] { thread->quit(); }); // after the close
    // Left behind while PortAudio waits on a sound server that does not answer.
    if (thread->wait(QDeadlineTimer(kDeviceThreadExitWait)))
        delete thread;
}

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
    m_releasedWhileOpening = m_device == Device::Opening;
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
    const ToneRequest request {steadyNs(start), tone.frequencyHz, tone.lengthMs};
    switch (m_device) {
    case Device::Closed: {
        m_device = Device::Opening;
        m_releasedWhileOpening = false;
        const quint64 openRequest = ++m_openRequest;
        PortAudioDevice *const portAudio = m_portAudio;
        QMetaObject::invokeMethod(portAudio,
                                  [portAudio, openRequest] { portAudio->open(openRequest); });
        [[fallthrough]];
    }
    case Device::Opening:
        if (m_waiting.size() == kMaxWaitingTones)
            m_waiting.pop_front();
        m_waiting.push_back(request);
        return;
    case Device::Open:
        if (streamLost()) {
            goSilent(QStringLiteral("sound output lost"));
            return;
        }
        m_stream->submit(request);
        return;
    }
}

void PortAudioToneOutput::streamOpened(quint64 request, PortAudioStream *stream)
{
    if (m_device != Device::Opening || request != m_openRequest) {
        closeOnDeviceThread(stream); // no longer wanted
        return;
    }
    m_stream = stream;
    m_device = Device::Open;
    m_lastRenderedFrames = 0;
    m_lastProgress = SteadyClock::now();
    // Tones whose time passed while the stream opened would all sound at once: only the latest
    // of them is handed over, to sound as soon as it can, so that the first tone is heard even
    // after a slow start.
    const std::int64_t lateBeforeNs
        = steadyNs(SteadyClock::now()) - std::chrono::nanoseconds(kScheduleDelay).count();
    auto first = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const ToneRequest &waiting) {
        return waiting.startNs >= lateBeforeNs;
    });
    if (first != m_waiting.begin())
        --first;
    std::for_each(first, m_waiting.end(),
                  [this](const ToneRequest &waiting) { m_stream->submit(waiting); });
    m_waiting.clear();
}

void PortAudioToneOutput::streamFailed(quint64 request, const QString &error)
{
    if (m_device != Device::Opening || request != m_openRequest)
        return;
    const QString why = QStringLiteral("no sound output (%1)").arg(error);
    if (m_releasedWhileOpening) {
        // Asked for before the coil was put out: the next tone tries again.
        closeStream();
        warnOnce(why);
        return;
    }
    goSilent(why);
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
    warnOnce(why);
}

void PortAudioToneOutput::warnOnce(const QString &why)
{
    if (!std::exchange(m_warned, true))
        printToConsole(
            QStringLiteral("quenvo: %1; tones are silent\n").arg(why).toLocal8Bit().constData());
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

// An open still under way is answered with a stream that is closed at once.
void PortAudioToneOutput::closeStream()
{
    m_waiting.clear();
    m_device = Device::Closed;
    if (!m_stream)
        return;
    m_closedStatus = {false, m_stream->sampleRateHz(), m_stream->counters()};
    closeOnDeviceThread(std::exchange(m_stream, nullptr));
}

void PortAudioToneOutput::closeOnDeviceThread(PortAudioStream *stream)
{
    PortAudioDevice *const portAudio = m_portAudio;
    QMetaObject::invokeMethod(portAudio, [portAudio, stream] { portAudio->close(stream); });
}

} // namespace quenvo

#include "PortAudioToneOutput.moc"
