/*
 * Runs every stream operation on a dedicated QThread. The public methods post lambdas to the
 * Streams object that lives there, which owns each opened stream in a vector and reports results
 * through signals that queued connections bring back to the owner's thread. Posted calls run in
 * the order asked, so a close asked after an open finds that stream. Streams checks ownership
 * before starting and erases by pointer when closing, so a pointer it does not hold is ignored.
 * The destructor posts a final closeAll and quit, then waits up to kExitWait.
 */
#include "platform/DeviceThread.h"

#include "platform/SoundStream.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace quenvo {

// The streams and what is done to them: device thread only.
class DeviceThread::Streams : public QObject
{
    Q_OBJECT

public:
    explicit Streams(Opener openStream) : m_openStream(std::move(openStream)) { }

    void open(quint64 request, Buffering buffering)
    {
        QString error;
        std::unique_ptr<SoundStream> stream = m_openStream(buffering, &error);
        if (!stream) {
            emit failed(request, error);
            return;
        }
        // Ownership stays in the vector; the pointer emitted next is only a handle, valid until
        // close() erases it.
        m_open.push_back(std::move(stream));
        emit opened(request, m_open.back().get());
    }

    void start(SoundStream *stream)
    {
        // A stream that is already closed, or was never opened here, is left untouched.
        if (owns(stream))
            stream->start();
    }

    void close(SoundStream *stream)
    {
        // Erasing destroys the stream on this thread; a pointer that is not held erases nothing.
        std::erase_if(m_open, [stream](const auto &open) { return open.get() == stream; });
    }

    void closeAll() { m_open.clear(); }

signals:
    void opened(quint64 request, quenvo::SoundStream *stream);
    void failed(quint64 request, const QString &error);

private:
    bool owns(SoundStream *stream) const
    {
        return std::ranges::any_of(m_open,
                                   [stream](const auto &open) { return open.get() == stream; });
    }

    Opener m_openStream;
    std::vector<std::unique_ptr<SoundStream>> m_open;
};

DeviceThread::DeviceThread(Opener openStream, QObject *parent)
    : QObject(parent), m_thread(new QThread), m_streams(new Streams(std::move(openStream)))
{
    m_thread->setObjectName(QStringLiteral("SoundDevice"));
    m_streams->moveToThread(m_thread);
    // Queued: emitted on the device thread, heard on this one. Answers still on their way when
    // this goes are dropped with it; the streams they name are closed with the rest.
    connect(m_streams, &Streams::opened, this, &DeviceThread::opened);
    connect(m_streams, &Streams::failed, this, &DeviceThread::failed);
    // Streams is deleted on its own thread once its event loop has ended, after the final
    // closeAll.
    connect(m_thread, &QThread::finished, m_streams, &QObject::deleteLater);
    m_thread->start();
}

DeviceThread::~DeviceThread()
{
    QThread *const thread = m_thread;
    Streams *const streams = m_streams;
    // After whatever was asked for before.
    QMetaObject::invokeMethod(streams, [streams, thread] {
        streams->closeAll();
        thread->quit();
    });
    // If the thread has not finished in time it is left running rather than deleted, and Streams
    // stays with it.
    if (thread->wait(QDeadlineTimer(kExitWait)))
        delete thread;
}

void DeviceThread::open(quint64 request, Buffering buffering)
{
    Streams *const streams = m_streams;
    QMetaObject::invokeMethod(streams,
                              [streams, request, buffering] { streams->open(request, buffering); });
}

void DeviceThread::start(SoundStream *stream)
{
    Streams *const streams = m_streams;
    QMetaObject::invokeMethod(streams, [streams, stream] { streams->start(stream); });
}

void DeviceThread::close(SoundStream *stream, SteadyTime at)
{
    Streams *const streams = m_streams;
    QMetaObject::invokeMethod(streams, [streams, stream, at] {
        // Rounded up so a close never comes early: 1.2 ms left gives a wait of 2 ms.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(at - SteadyClock::now());
        if (wait <= std::chrono::milliseconds(0)) {
            streams->close(stream);
            return;
        }
        // A precise single-shot timer on the device thread holds the close until the time asked
        // for.
        QTimer::singleShot(wait, Qt::PreciseTimer, streams,
                           [streams, stream] { streams->close(stream); });
    });
}

} // namespace quenvo

#include "DeviceThread.moc"
