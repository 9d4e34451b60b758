#pragma once

#include "tone/SteadyTime.h"
#include "platform/SoundStream.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QThread;

namespace quenvo {

// Opens, starts and closes sound streams on a thread of its own, and owns them, so the UI thread
// never waits for a device: against a sound server that has stopped answering, opening a stream
// waits libpulse's 30 s request timeout for each device it probes, and closing one twice that.
// Requests return at once and are carried out in order; answers come on the owner's thread.
class DeviceThread : public QObject
{
    Q_OBJECT

public:
    // Runs on the device thread. Empty, with *error set, when no stream can be opened.
    using Opener = std::function<std::unique_ptr<SoundStream>(Buffering buffering, QString *error)>;
    // At the end, how long to wait for the streams to close before leaving the thread behind.
    static constexpr std::chrono::seconds kExitWait {2};

    explicit DeviceThread(Opener openStream, QObject *parent = nullptr);
    // Closes every stream still open, on the device thread.
    ~DeviceThread() override;

    // Answered by opened() or failed() with the same request.
    void open(quint64 request, Buffering buffering);
    void start(SoundStream *stream);
    // At `at` on the steady clock, or at once; held by nothing the UI thread does meanwhile.
    void close(SoundStream *stream, SteadyTime at = {});

signals:
    // The stream stays the device thread's: it is valid until close() is asked for.
    void opened(quint64 request, quenvo::SoundStream *stream);
    void failed(quint64 request, const QString &error);

private:
    class Streams;

    QThread *m_thread; // owned, but left running at the end if a stream will not let go
    Streams *m_streams; // lives on m_thread, deleted as it finishes
};

} // namespace quenvo
