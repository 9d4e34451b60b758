/*
 * Tests DeviceThread, which runs an opener it is given on a thread of its own and answers each
 * numbered open request with an opened or failed signal. FakeDevice supplies that opener. It
 * records the thread it ran on and the buffering asked for, and counts the opens that succeed. It
 * can also be made to fail with a reason, or to block on a semaphore until the test releases it.
 * Every FakeSoundStream shares one StreamTrace, which records the threads that start and close ran
 * on. Answers reach the test thread only as it spins its event loop, so the tests wait with QTRY
 * macros.
 */
#include "platform/DeviceThread.h"
#include "testsupport/FakeSoundStream.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>

using namespace quenvo;
using quenvo::testing::FakeSoundStream;
using quenvo::testing::StreamTrace;

namespace {

constexpr int kLongWaitMs = 30'000; // a safety net only: answers come in milliseconds

// Opens fake streams on the device thread, or fails, or is held until the test lets it go.
struct FakeDevice
{
    DeviceThread::Opener opener()
    {
        // Runs on the device thread. The buffering is recorded before any hold, so a held open has
        // already recorded it.
        return [this](Buffering buffering, QString *error) -> std::unique_ptr<SoundStream> {
            openedOn = QThread::currentThread();
            trace->buffering = buffering;
            // Each held open takes one permit, so release(2) lets exactly two requests through,
            // one after the other.
            if (held)
                gate.acquire();
            if (!available) {
                *error = QStringLiteral("no output device");
                return nullptr;
            }
            ++opened;
            return std::make_unique<FakeSoundStream>(trace);
        };
    }

    std::shared_ptr<StreamTrace> trace = std::make_shared<StreamTrace>();
    // These are atomic because the device thread writes them and the test thread reads them;
    // available and held are set before the DeviceThread exists.
    std::atomic<QThread *> openedOn {nullptr};
    std::atomic<int> opened {0};
    bool available = true;
    bool held = false;
    QSemaphore gate;
};

// Argument 0 of an opened answer is the request number and argument 1 is the stream.
SoundStream *streamFrom(const QSignalSpy &spy, int answer)
{
    return spy.at(answer).at(1).value<SoundStream *>();
}

} // namespace

class TestDeviceThread : public QObject
{
    Q_OBJECT

private slots:
    void opensStartsAndClosesOffTheCallersThread()
    {
        FakeDevice device;
        DeviceThread thread(device.opener());
        QSignalSpy opened(&thread, &DeviceThread::opened);
        thread.open(7, Buffering::Shallow);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, kLongWaitMs);
        QCOMPARE(opened.at(0).at(0).toULongLong(), 7u);
        // The opener must not have run on the caller's thread.
        QVERIFY(device.openedOn != QThread::currentThread());
        QCOMPARE(device.trace->buffering.load(), Buffering::Shallow);

        SoundStream *const stream = streamFrom(opened, 0);
        thread.start(stream);
        QTRY_VERIFY_WITH_TIMEOUT(device.trace->startedOn != nullptr, kLongWaitMs);
        // Start and close must run on the same thread as the open.
        QCOMPARE(device.trace->startedOn.load(), device.openedOn.load());
        thread.close(stream);
        QTRY_VERIFY_WITH_TIMEOUT(device.trace->closedOn != nullptr, kLongWaitMs);
        QCOMPARE(device.trace->closedOn.load(), device.openedOn.load());
    }

    void failureIsAnsweredWithTheReason()
    {
        FakeDevice device;
        device.available = false;
        DeviceThread thread(device.opener());
        QSignalSpy opened(&thread, &DeviceThread::opened);
        QSignalSpy failed(&thread, &DeviceThread::failed);
        thread.open(1, Buffering::Deep);
        thread.open(2, Buffering::Deep);
        // Both requests are answered in the order they were sent, each with its own number.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, kLongWaitMs);
        QCOMPARE(failed.at(0).at(0).toULongLong(), 1u);
        QCOMPARE(failed.at(1).at(0).toULongLong(), 2u);
        QCOMPARE(failed.at(1).at(1).toString(), QStringLiteral("no output device"));
        QCOMPARE(opened.size(), 0);
    }

    // A device that takes its time holds up no one but the device thread.
    void requestsReturnWhileTheDeviceIsBusy()
    {
        FakeDevice device;
        device.held = true;
        DeviceThread thread(device.opener());
        QSignalSpy opened(&thread, &DeviceThread::opened);
        thread.open(1, Buffering::Deep);
        thread.open(2, Buffering::Deep);
        // Both open calls have already returned while the opener is still blocked, so the caller
        // is never held up by the device.
        QCOMPARE(device.opened.load(), 0);
        device.gate.release(2);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, kLongWaitMs);
        QCOMPARE(opened.at(0).at(0).toULongLong(), 1u);
        QCOMPARE(opened.at(1).at(0).toULongLong(), 2u);
    }

    // What is still open when it goes is closed on the device thread, also a stream whose
    // answer had not arrived yet; nothing is answered any more.
    void goingAwayClosesEveryStream_data()
    {
        QTest::addColumn<bool>("answerArrived");
        QTest::newRow("stream in use") << true;
        QTest::newRow("answer on its way") << false;
    }

    void goingAwayClosesEveryStream()
    {
        QFETCH(bool, answerArrived);
        FakeDevice device;
        auto thread = std::make_unique<DeviceThread>(device.opener());
        QSignalSpy opened(thread.get(), &DeviceThread::opened);
        thread->open(1, Buffering::Deep);
        if (answerArrived)
            QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, kLongWaitMs);
        // The checks below follow the reset without waiting, so the stream must be closed on the
        // device thread before the destructor returns.
        thread.reset();
        QCOMPARE(device.opened.load(), 1);
        QVERIFY(device.trace->closedOn != nullptr);
        QCOMPARE(device.trace->closedOn.load(), device.openedOn.load());
        // This delivers any answer still queued; none of them may reach the spy after destruction.
        QCoreApplication::processEvents();
        QCOMPARE(opened.size(), answerArrived ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestDeviceThread)
#include "tst_devicethread.moc"
