#include "platform/PortAudioToneSink.h"

#include "platform/PortAudioStream.h"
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
            = PortAudioStream::open(PortAudioToneSink::kLead, &error);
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

PortAudioToneSink::PortAudioToneSink(QObject *parent)
    : QObject(parent), m_deviceThread(new QThread), m_portAudio(new PortAudioDevice)
{
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_closeTimer, &QTimer::timeout, this, &PortAudioToneSink::closeStream);
    m_deviceThread->setObjectName(QStringLiteral("PortAudio"));
    m_portAudio->moveToThread(m_deviceThread);
    connect(m_portAudio, &PortAudioDevice::opened, this, &PortAudioToneSink::streamOpened);
    connect(m_portAudio, &PortAudioDevice::failed, this, &PortAudioToneSink::streamFailed);
    connect(m_deviceThread, &QThread::finished, m_portAudio, &QObject::deleteLater);
    m_deviceThread->start();
}

PortAudioToneSink::~PortAudioToneSink()
{
    closeStream();
    QThread *const thread = m_deviceThread;
    QMetaObject::invokeMethod(m_portAudio, [thread] { thread->quit(); }); // after the close
    // Left behind while PortAudio waits on a sound server that does not answer.
    if (thread->wait(QDeadlineTimer(kDeviceThreadExitWait)))
        delete thread;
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
        if (streamLost()) {
            goSilent(QStringLiteral("sound output lost"));
            return;
        }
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
    const quint64 openRequest = ++m_openRequest;
    PortAudioDevice *const portAudio = m_portAudio;
    QMetaObject::invokeMethod(portAudio,
                              [portAudio, openRequest] { portAudio->open(openRequest); });
}

// The stream plays the time line it is given a fixed delay later: each tone is passed on that
// much ahead of its start.
void PortAudioToneSink::submit(const ScheduledTone &tone)
{
    ScheduledTone early = tone;
    early.start -= kLead;
    m_stream->submit(early);
}

void PortAudioToneSink::streamOpened(quint64 request, PortAudioStream *stream)
{
    if (m_device != Device::Opening || request != m_openRequest) {
        closeOnDeviceThread(stream); // no longer wanted
        return;
    }
    m_stream = stream;
    m_device = Device::Open;
    m_lastRenderedFrames = 0;
    m_lastProgress = SteadyClock::now();
    // Tones whose time passed while the stream opened are dropped, not played late.
    const SteadyTime now = SteadyClock::now();
    for (const ScheduledTone &tone : m_waiting) {
        if (tone.start >= now)
            submit(tone);
    }
    m_waiting.clear();
}

void PortAudioToneSink::streamFailed(quint64 request, const QString &error)
{
    if (m_device != Device::Opening || request != m_openRequest)
        return;
    const QString why = QStringLiteral("no sound output (%1)").arg(error);
    if (m_released) {
        // Asked for before the coil was put out: the next lighting tries again.
        closeStream();
        warnOnce(why);
        return;
    }
    goSilent(why);
}

bool PortAudioToneSink::streamLost()
{
    const SteadyTime now = SteadyClock::now();
    const std::uint64_t rendered = m_stream->counters().renderedFrames;
    if (rendered != m_lastRenderedFrames) {
        m_lastRenderedFrames = rendered;
        m_lastProgress = now;
    }
    return !m_stream->active() || now - m_lastProgress > kStallLimit;
}

void PortAudioToneSink::goSilent(const QString &why)
{
    closeStream();
    m_silent = true;
    warnOnce(why);
}

void PortAudioToneSink::warnOnce(const QString &why)
{
    if (!std::exchange(m_warned, true))
        printToConsole(
            QStringLiteral("quenvo: %1; tones are silent\n").arg(why).toLocal8Bit().constData());
}

// An open still under way is answered with a stream that is closed at once.
void PortAudioToneSink::closeStream()
{
    m_waiting.clear();
    m_device = Device::Closed;
    if (!m_stream)
        return;
    m_closedStatus = {false, m_stream->sampleRateHz(), m_stream->counters()};
    closeOnDeviceThread(std::exchange(m_stream, nullptr));
}

void PortAudioToneSink::closeOnDeviceThread(PortAudioStream *stream)
{
    PortAudioDevice *const portAudio = m_portAudio;
    QMetaObject::invokeMethod(portAudio, [portAudio, stream] { portAudio->close(stream); });
}

} // namespace quenvo

#include "PortAudioToneSink.moc"
