#include "platform/PortAudioToneSink.h"
#include "testsupport/FakeSoundStream.h"

#include <QSemaphore>
#include <QTest>

#include <array>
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
                ++failures;
                return nullptr;
            }
            auto made = std::make_unique<FakeSoundStream>(traces.at(std::size_t(opened++)));
            stream = made.get();
            return made;
        };
    }

    std::atomic<int> opens {0};
    std::atomic<int> failures {0};
    bool available = true;
    bool held = false;
    QSemaphore gate;
    std::atomic<FakeSoundStream *> stream {nullptr};
    // Made ahead, one for each stream the test may open, so the test reads them at any time.
    std::array<std::shared_ptr<StreamTrace>, 4> traces {
        std::make_shared<StreamTrace>(), std::make_shared<StreamTrace>(),
        std::make_shared<StreamTrace>(), std::make_shared<StreamTrace>()};
    std::atomic<int> opened {0};
    // The last stream opened.
    const std::shared_ptr<StreamTrace> &trace() const { return traces.at(std::size_t(opened - 1)); }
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
    // starts, less those withdrawn; the stream places them, and drops those whose time passed.
    // Once it is open, tones are asked for as far ahead as it needs.
    void tonesWaitForTheStreamToOpen()
    {
        Fixture fixture;
        fixture.device.held = true;
        fixture.sink.prepare();
        QCOMPARE(fixture.sink.lead(), PortAudioToneSink::kDefaultLead);
        fixture.sink.play(fixture.toneIn(-1ms, 1000));
        fixture.sink.play(fixture.toneIn(5s, 2000));
        fixture.sink.play(fixture.toneIn(6s, 3000));
        fixture.sink.play(fixture.toneIn(7s, 4000));
        fixture.sink.withdraw(SteadyClock::now() + 6500ms);
        QVERIFY(!fixture.streaming());
        fixture.device.gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.device.trace()->startedOn != nullptr, kLongWaitMs);
        QCOMPARE(fixture.device.trace()->submittedBeforeStart.load(), 3);
        FakeSoundStream &stream = *fixture.device.stream.load();
        QCOMPARE(frequencies(stream.submitted), (std::vector<std::int32_t> {1000, 2000, 3000}));
        QVERIFY(stream.withdrawals.empty());
        QCOMPARE(fixture.sink.lead(),
                 stream.period + stream.ahead + PortAudioToneSink::kHandOverLateness);
        QCOMPARE(fixture.device.opens.load(), 1);
        QVERIFY(fixture.printed.isEmpty());
    }

    // Tones withdrawn from the stream may be in the device's buffer already. With a quiet moment
    // before the first of them, the stream closes then: after the tone still to be heard, before
    // the withdrawn one; what follows goes to a new stream. Back to back, the stream stays and
    // fades out what it renders.
    void withdrawalEmptiesTheDeviceAtAQuietMoment_data()
    {
        QTest::addColumn<int>("keptEndMs");
        QTest::addColumn<int>("withdrawnStartMs");
        QTest::addColumn<bool>("closesQuietly");
        QTest::newRow("a tone sounds, a gap before the next") << 1500 << 3000 << true;
        QTest::newRow("nothing sounds") << -500 << 3000 << true;
        QTest::newRow("back to back") << 1500 << 1500 << false;
        QTest::newRow("gap too short to close in") << 1500 << 1530 << false;
    }

    void withdrawalEmptiesTheDeviceAtAQuietMoment()
    {
        QFETCH(int, keptEndMs);
        QFETCH(int, withdrawnStartMs);
        QFETCH(bool, closesQuietly);
        Fixture fixture;
        fixture.sink.prepare();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs);
        const SteadyTime now = SteadyClock::now();
        const ScheduledTone kept {now + std::chrono::milliseconds(keptEndMs) - 300ms, 1000, 300};
        const ScheduledTone withdrawn {now + std::chrono::milliseconds(withdrawnStartMs), 2000,
                                       300};
        fixture.sink.play(kept);
        fixture.sink.play(withdrawn);
        fixture.sink.withdraw(withdrawn.start);

        const std::shared_ptr<StreamTrace> first = fixture.device.trace();
        QCOMPARE(fixture.device.stream.load()->withdrawals,
                 std::vector<SteadyTime> {withdrawn.start});
        QCOMPARE(fixture.streaming(), !closesQuietly);
        if (closesQuietly) {
            QTRY_VERIFY_WITH_TIMEOUT(first->closedOn != nullptr, kLongWaitMs);
            QVERIFY(first->closedAt.load() >= kept.end());
            fixture.sink.play(fixture.toneIn(4s, 3000));
            QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs);
            QCOMPARE(fixture.device.opens.load(), 2);
            QCOMPARE(frequencies(fixture.device.stream.load()->submitted),
                     (std::vector<std::int32_t> {3000}));
        }
    }

    // Put out while the stream still opens: the stream is closed as soon as it comes, and
    // nothing is left running while the coil is out.
    void putOutWhileTheStreamOpens()
    {
        Fixture fixture;
        fixture.device.held = true;
        fixture.sink.prepare();
        const ScheduledTone tone = fixture.toneIn(300ms);
        fixture.sink.play(tone);
        fixture.sink.withdraw(tone.start);
        fixture.sink.release();
        fixture.device.gate.release();
        const std::shared_ptr<StreamTrace> &trace = fixture.device.traces[0];
        QTRY_VERIFY_WITH_TIMEOUT(trace->closedOn != nullptr, kLongWaitMs);
        QVERIFY(trace->startedOn == nullptr);
        QVERIFY(!fixture.streaming());
    }

    // Tones withdrawn before they reached a stream are simply not passed on.
    void withdrawalOfTonesNotInTheStream()
    {
        Fixture fixture;
        fixture.sink.prepare();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs);
        fixture.sink.play(fixture.toneIn(1s));
        fixture.sink.withdraw(SteadyClock::now() + 2s);
        QVERIFY(fixture.device.stream.load()->withdrawals.empty());
        QVERIFY(fixture.streaming());
    }

    // Without a device the tones are silent, every lighting tries again, and the console hears
    // of it once.
    void noDeviceIsOneLine()
    {
        Fixture fixture(false);
        for (int lighting = 1; lighting <= 3; ++lighting) {
            fixture.sink.prepare();
            fixture.sink.play(fixture.toneIn(300ms));
            QTRY_COMPARE_WITH_TIMEOUT(fixture.device.failures.load(), lighting, kLongWaitMs);
            QTest::qWait(50); // for the answer to cross to this thread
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
        const std::shared_ptr<StreamTrace> first = fixture.device.trace();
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
        QTest::qWait(1000); // past the tone and what the stream renders ahead
        QVERIFY(fixture.streaming());

        const std::shared_ptr<StreamTrace> trace = fixture.device.trace();
        fixture.sink.release();
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.streaming(), kLongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(trace->closedOn != nullptr, kLongWaitMs);
        QVERIFY(trace->closedOn != QThread::currentThread());
        QCOMPARE(fixture.device.opens.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPortAudioToneSink)
#include "tst_portaudiotonesink.moc"
