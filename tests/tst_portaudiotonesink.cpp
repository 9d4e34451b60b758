#include "platform/PortAudioToneSink.h"
#include "testsupport/FakeSoundStream.h"

#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>

using namespace quenvo;
using namespace std::chrono_literals;
using quenvo::testing::FakeSoundStream;
using quenvo::testing::StreamTrace;

namespace {

constexpr int kLongWaitMs = 30'000; // a safety net only

// The sound device as the sink's device thread meets it: fake streams, or none, opened when the
// test lets them. The last stream opened stays reachable while it lives.
struct FakeDevice
{
    DeviceThread::Opener opener()
    {
        return [this](QString *error) -> std::unique_ptr<SoundStream> {
            ++opens;
            if (held)
                gate.acquire();
            if (!available) {
                *error = QStringLiteral("no output device");
                return nullptr;
            }
            trace = std::make_shared<StreamTrace>();
            auto made = std::make_unique<FakeSoundStream>(trace);
            stream = made.get();
            return made;
        };
    }

    std::atomic<int> opens {0};
    bool available = true;
    bool held = false;
    QSemaphore gate;
    std::atomic<FakeSoundStream *> stream {nullptr};
    std::shared_ptr<StreamTrace> trace;
};

struct Fixture
{
    explicit Fixture(bool available = true) { device.available = available; }

    ScheduledTone toneIn(std::chrono::milliseconds fromNow, std::int32_t frequencyHz = 13000)
    {
        return {SteadyClock::now() + fromNow, frequencyHz, 10};
    }
    bool streaming() const { return sink.status().streaming; }

    FakeDevice device;
    QStringList printed;
    PortAudioToneSink sink {device.opener(), [this](const QString &line) { printed << line; }};
};

std::vector<std::int32_t> frequencies(const std::vector<ScheduledTone> &tones)
{
    std::vector<std::int32_t> result;
    for (const ScheduledTone &tone : tones)
        result.push_back(tone.frequencyHz);
    return result;
}

} // namespace

class TestPortAudioToneSink : public QObject
{
    Q_OBJECT

private slots:
    // Lighting opens a stream off the UI thread. Tones handed over meanwhile reach it before it
    // starts, less those withdrawn or whose time passed while it opened.
    void tonesWaitForTheStreamToOpen()
    {
        Fixture fixture;
        fixture.device.held = true;
        fixture.sink.prepare();
        fixture.sink.play(fixture.toneIn(-1ms, 1000)); // already due
        fixture.sink.play(fixture.toneIn(5s, 2000));
        fixture.sink.play(fixture.toneIn(6s, 3000));
        fixture.sink.play(fixture.toneIn(7s, 4000));
        fixture.sink.withdraw(SteadyClock::now() + 6500ms);
        QVERIFY(!fixture.streaming());
        fixture.device.gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.device.trace->startedOn != nullptr, kLongWaitMs);
        QCOMPARE(fixture.device.trace->submittedBeforeStart.load(), 2);
        QCOMPARE(frequencies(fixture.device.stream.load()->submitted),
                 (std::vector<std::int32_t> {2000, 3000}));
        QCOMPARE(fixture.device.opens.load(), 1);
        QVERIFY(fixture.printed.isEmpty());
    }

    // Without a device the tones are silent, every lighting tries again, and the console hears
    // of it once.
    void noDeviceIsOneLine()
    {
        Fixture fixture(false);
        for (int lighting = 1; lighting <= 3; ++lighting) {
            fixture.sink.prepare();
            QTRY_COMPARE_WITH_TIMEOUT(fixture.device.opens.load(), lighting, kLongWaitMs);
            fixture.sink.play(fixture.toneIn(300ms));
            QTRY_COMPARE_WITH_TIMEOUT(fixture.printed.size(), 1, kLongWaitMs);
            fixture.sink.play(fixture.toneIn(600ms));
            fixture.sink.release();
        }
        QVERIFY(!fixture.streaming());
        QCOMPARE(fixture.printed,
                 QStringList {QStringLiteral(
                     "quenvo: no sound output (no output device); tones are silent\n")});
    }

    // A stream that stops by itself is let go: tones are silent until the coil is put out, and
    // the next lighting opens a new stream.
    void lostStreamIsLetGoUntilRelit()
    {
        Fixture fixture;
        fixture.sink.prepare();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs);
        const std::shared_ptr<StreamTrace> first = fixture.device.trace;
        fixture.device.stream.load()->hasStopped = true;
        fixture.sink.play(fixture.toneIn(1s));
        QVERIFY(!fixture.streaming());
        QTRY_VERIFY_WITH_TIMEOUT(first->closedOn != nullptr, kLongWaitMs);
        fixture.sink.play(fixture.toneIn(2s));
        QCOMPARE(fixture.device.opens.load(), 1);
        QCOMPARE(fixture.printed,
                 QStringList {QStringLiteral("quenvo: sound output lost; tones are silent\n")});

        fixture.sink.release();
        fixture.sink.prepare();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs);
        QCOMPARE(fixture.device.opens.load(), 2);
        fixture.sink.play(fixture.toneIn(1s, 5000));
        QCOMPARE(frequencies(fixture.device.stream.load()->submitted),
                 (std::vector<std::int32_t> {5000}));
    }

    // Put out, the stream closes once its last tone has been heard; lit again before that, it
    // plays on.
    void releaseClosesTheStreamAfterTheLastTone()
    {
        Fixture fixture;
        fixture.sink.prepare();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs);
        fixture.sink.play(fixture.toneIn(10ms));
        fixture.sink.release();
        fixture.sink.prepare();
        QTest::qWait(1000); // past the tone and the stream's buffer
        QVERIFY(fixture.streaming());

        const std::shared_ptr<StreamTrace> trace = fixture.device.trace;
        fixture.sink.release();
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.streaming(), kLongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(trace->closedOn != nullptr, kLongWaitMs);
        QVERIFY(trace->closedOn != QThread::currentThread());
        QCOMPARE(fixture.device.opens.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPortAudioToneSink)
#include "tst_portaudiotonesink.moc"
