#include "platform/PortAudioToneSink.h"
#include "testsupport/FakeSoundStream.h"

#include <QSemaphore>
#include <QTest>
#include <QTimer>

#include <array>
#include <atomic>
#include <memory>

using namespace quenvo;
using namespace std::chrono_literals;
using quenvo::testing::FakeSoundStream;
using quenvo::testing::StreamTrace;

namespace {

constexpr int kLongWaitMs = 30'000; // a safety net only
// The tones of a coil lit at 300 ms with 10 ms tones.
constexpr std::chrono::milliseconds kSpaced {290};
// More than a fake stream takes ahead: its device has played some.
constexpr std::uint64_t kPlayedFrames = 96'000;

// The sound device as the sink's device thread meets it: fake streams, or none, opened when the
// test lets them. The last stream opened stays reachable while it lives.
struct FakeDevice
{
    DeviceThread::Opener opener()
    {
        return [this](Buffering buffering, QString *error) -> std::unique_ptr<SoundStream> {
            ++opens;
            if (held)
                gate.acquire();
            if (!available) {
                *error = QStringLiteral("no output device");
                ++failures;
                return nullptr;
            }
            traces.at(std::size_t(opened))->buffering = buffering;
            auto made = std::make_unique<FakeSoundStream>(traces.at(std::size_t(opened++)));
            stream = made.get();
            return made;
        };
    }

    std::atomic<int> opens {0};
    std::atomic<int> failures {0};
    std::atomic<bool> available = true;
    bool held = false;
    QSemaphore gate;
    std::atomic<FakeSoundStream *> stream {nullptr};
    // Made ahead, one for each stream the test may open, so the test reads them at any time.
    std::array<std::shared_ptr<StreamTrace>, 16> traces = [] {
        std::array<std::shared_ptr<StreamTrace>, 16> made;
        for (auto &trace : made)
            trace = std::make_shared<StreamTrace>();
        return made;
    }();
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
    // The open stream's callback runs on, as a device that plays does.
    void keepPlaying()
    {
        QObject::connect(&playing, &QTimer::timeout, [this] {
            if (device.opened > 0)
                device.trace()->renderedFrames += 9600;
        });
        playing.start(100);
    }

    FakeDevice device;
    QTimer playing;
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

Q_DECLARE_METATYPE(quenvo::Buffering)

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
        fixture.sink.prepare(kSpaced);
        QCOMPARE(fixture.sink.lead(), PortAudioToneSink::kDefaultLead);
        fixture.sink.play(fixture.toneIn(-1ms, 1000));
        fixture.sink.play(fixture.toneIn(5s, 2000));
        fixture.sink.play(fixture.toneIn(6s, 3000));
        const ScheduledTone last = fixture.toneIn(7s, 4000);
        fixture.sink.play(last);
        QCOMPARE(fixture.sink.withdraw(SteadyClock::now() + 6500ms), std::optional(last.start));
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

    // Tones the stream may have rendered are kept from being heard by closing it, which drops
    // what it holds: at the quiet moment after the tone that sounds, or at once when none does. A
    // tone that begins before the close takes effect is heard, and the close waits for its end;
    // back to back there is no quiet moment, and the close comes at the end of the sounding
    // tone. The sink answers with the first tone it took back; what follows goes to a new stream.
    // Tones beyond what the stream has rendered are simply taken out of it.
    void withdrawalStopsTheStreamAtAQuietMoment_data()
    {
        QTest::addColumn<QList<int>>("startsMs"); // from the click
        QTest::addColumn<int>("toneMs");
        QTest::addColumn<int>("firstUnheard"); // index; -1 for none
        QTest::addColumn<int>("closeAtMs"); // -1 for a stream that stays open
        const int stop = int(PortAudioToneSink::kStopTime.count());
        const int margin = int(PortAudioToneSink::kHeardMargin.count());
        QTest::newRow("nothing sounds, the next tone well after the stop")
            << QList<int> {-290, stop + 20} << 10 << 1 << 0;
        QTest::newRow("the next tone begins within the stop time")
            << QList<int> {-290, stop - 5, stop + 295} << 10 << 2 << stop + 5 + margin;
        QTest::newRow("a tone sounds, a quiet moment after it")
            << QList<int> {-200, 300} << 300 << 1 << 100 + margin;
        QTest::newRow("back to back") << QList<int> {-5, 5, 15, 25, 35, 45, 55, 65, 75, 85, 95}
                                      << 10 << 1 + (stop + 9) / 10 << 5;
        QTest::newRow("beyond what the stream has rendered")
            << QList<int> {-290, 600} << 10 << 1 << -1;
        QTest::newRow("nothing after the click") << QList<int> {-290} << 10 << -1 << -1;
    }

    void withdrawalStopsTheStreamAtAQuietMoment()
    {
        QFETCH(QList<int>, startsMs);
        QFETCH(int, toneMs);
        QFETCH(int, firstUnheard);
        QFETCH(int, closeAtMs);
        Fixture fixture;
        fixture.sink.prepare(kSpaced);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs);
        FakeSoundStream &stream = *fixture.device.stream.load();
        const std::shared_ptr<StreamTrace> first = fixture.device.trace();
        QVERIFY(startsMs.back() < 485 || closeAtMs < 0); // the fake renders 485 ms ahead
        const SteadyTime click = SteadyClock::now();
        std::vector<ScheduledTone> tones;
        for (const int startMs : startsMs) {
            tones.push_back({click + std::chrono::milliseconds(startMs), 13000 + startMs, toneMs});
            fixture.sink.play(tones.back());
        }
        const std::optional<SteadyTime> from = fixture.sink.withdraw(click);

        if (firstUnheard < 0) {
            QVERIFY(!from);
        } else {
            QVERIFY(from);
            QCOMPARE(*from, tones[std::size_t(firstUnheard)].start);
        }
        QCOMPARE(fixture.streaming(), closeAtMs < 0);
        if (closeAtMs < 0) {
            const std::vector<SteadyTime> taken
                = from ? std::vector<SteadyTime> {*from} : std::vector<SteadyTime> {};
            QCOMPARE(stream.withdrawals, taken);
            return;
        }
        QVERIFY(stream.withdrawals.empty());
        QTRY_VERIFY_WITH_TIMEOUT(first->closedOn != nullptr, kLongWaitMs);
        QVERIFY(first->closedAt.load() >= click + std::chrono::milliseconds(closeAtMs));
        fixture.sink.play(fixture.toneIn(4s, 3000));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs);
        QCOMPARE(fixture.device.opens.load(), 2);
        QCOMPARE(frequencies(fixture.device.stream.load()->submitted),
                 (std::vector<std::int32_t> {3000}));
    }

    // Put out while the stream still opens: the stream is closed as soon as it comes, and
    // nothing is left running while the coil is out.
    void putOutWhileTheStreamOpens()
    {
        Fixture fixture;
        fixture.device.held = true;
        fixture.sink.prepare(kSpaced);
        const ScheduledTone tone = fixture.toneIn(300ms);
        fixture.sink.play(tone);
        QCOMPARE(fixture.sink.withdraw(SteadyClock::now()), std::optional(tone.start));
        fixture.sink.release();
        fixture.device.gate.release();
        const std::shared_ptr<StreamTrace> &trace = fixture.device.traces[0];
        QTRY_VERIFY_WITH_TIMEOUT(trace->closedOn != nullptr, kLongWaitMs);
        QVERIFY(trace->startedOn == nullptr);
        QVERIFY(!fixture.streaming());
    }

    // Tones without a quiet moment between them get a shallow stream: what it has rendered ahead
    // is still heard after the coil goes out. The others get the deep one, which costs less.
    void bufferingFollowsTheGapBetweenTones_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<Buffering>("buffering");
        QTest::newRow("back to back") << 0 << Buffering::Shallow;
        const int quiet
            = int((PortAudioToneSink::kHeardMargin + PortAudioToneSink::kStopTime).count());
        QTest::newRow("too short to close the stream in") << quiet - 1 << Buffering::Shallow;
        QTest::newRow("long enough to close it in") << quiet << Buffering::Deep;
        QTest::newRow("300 ms, 10 ms tones") << 290 << Buffering::Deep;
    }

    void bufferingFollowsTheGapBetweenTones()
    {
        QFETCH(int, gapMs);
        QFETCH(Buffering, buffering);
        Fixture fixture;
        fixture.sink.prepare(std::chrono::milliseconds(gapMs));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs);
        QCOMPARE(fixture.device.trace()->buffering.load(), buffering);
    }

    // Without a device the tones are silent and the tries go on while the coil is lit, soon
    // at first, then every second; tones whose time passed meanwhile are dropped and
    // counted. Once a device is there, a stream opens and plays the tones to come, and the
    // console hears of both.
    void noDeviceIsTriedAgainWhileLit()
    {
        Fixture fixture(false);
        fixture.sink.prepare(kSpaced);
        fixture.sink.play(fixture.toneIn(300ms, 1000));
        QTRY_COMPARE_WITH_TIMEOUT(fixture.device.opens.load(), 3, kLongWaitMs); // 0.25, 0.75 s on
        QCOMPARE(fixture.printed,
                 QStringList {QStringLiteral("quenvo: no sound output (no output device); tones "
                                             "are silent until it is back\n")});
        QVERIFY(!fixture.streaming());
        fixture.sink.play(fixture.toneIn(5s, 1500)); // the first one's time has passed

        fixture.device.available = true;
        QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs); // 1.75 s on
        fixture.sink.play(fixture.toneIn(1s, 2000));
        QCOMPARE(frequencies(fixture.device.stream.load()->submitted),
                 (std::vector<std::int32_t> {1500, 2000}));
        QCOMPARE(fixture.sink.status().unplayedTones, std::uint64_t(1));
        fixture.device.trace()->renderedFrames = kPlayedFrames;
        QTRY_COMPARE_WITH_TIMEOUT(fixture.printed.size(), 2, kLongWaitMs);
        QCOMPARE(fixture.printed.last(), QStringLiteral("quenvo: sound output is back\n"));
    }

    // Put out, the tries stop; lit again, one is made at once.
    void triesStopWhenPutOut()
    {
        Fixture fixture(false);
        fixture.sink.prepare(kSpaced);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.device.opens.load(), 2, kLongWaitMs);
        fixture.sink.release();
        QTest::qWait(2000); // longer than the longest wait between tries
        QCOMPARE(fixture.device.opens.load(), 2);
        fixture.sink.prepare(kSpaced);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.device.opens.load(), 3, kLongWaitMs);
        QCOMPARE(fixture.printed.size(), 1);
    }

    // A stream that stops by itself (its sound server went away) is closed off the UI thread
    // and a new one opened while the coil is lit, with the sound library started afresh.
    void lostStreamIsReplaced()
    {
        Fixture fixture;
        fixture.sink.prepare(kSpaced);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs);
        fixture.device.trace()->renderedFrames = kPlayedFrames;
        const std::shared_ptr<StreamTrace> first = fixture.device.trace();
        fixture.device.stream.load()->hasStopped = true;
        fixture.sink.play(fixture.toneIn(1s, 1000));
        QVERIFY(!fixture.streaming());
        QTRY_VERIFY_WITH_TIMEOUT(first->closedOn != nullptr, kLongWaitMs);
        QVERIFY(first->closedOn != QThread::currentThread());
        QCOMPARE(fixture.printed,
                 QStringList {QStringLiteral(
                     "quenvo: sound output lost; tones are silent until it is back\n")});

        QTRY_COMPARE_WITH_TIMEOUT(fixture.device.opens.load(), 2, kLongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs);
        // The tone handed over while there was none waited for the new stream.
        QCOMPARE(frequencies(fixture.device.stream.load()->submitted),
                 (std::vector<std::int32_t> {1000}));
        fixture.device.trace()->renderedFrames = kPlayedFrames;
        QTRY_COMPARE_WITH_TIMEOUT(fixture.printed.size(), 2, kLongWaitMs);
    }

    // A stream whose callback stops (a suspended sink, a stopped server) holds what it had
    // rendered, to be heard late: it is closed a second into the stall, and the tones it held
    // count as not heard. New streams take the tones to come once their device has played, more
    // than the fill a held device takes; one opened while the device was still held is replaced
    // once more as it plays, as its device may keep more than it reports. Each tone reaches the
    // stream that plays it once, also one handed over as that stream is seen to play. Silent for
    // two seconds, the console says so, and says when sound is back.
    void stalledStreamIsReplaced_data()
    {
        QTest::addColumn<bool>("deviceResumes");
        QTest::newRow("the device resumes") << true;
        QTest::newRow("no stream plays for seconds") << false;
    }

    void stalledStreamIsReplaced()
    {
        QFETCH(bool, deviceResumes);
        Fixture fixture;
        fixture.sink.prepare(kSpaced);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs);
        fixture.device.trace()->renderedFrames = kPlayedFrames;
        QTest::qWait(500); // the sink has looked at the stream playing
        fixture.sink.play(fixture.toneIn(3s, 500));
        QCOMPARE(frequencies(fixture.device.stream.load()->submitted),
                 (std::vector<std::int32_t> {500}));
        const std::shared_ptr<StreamTrace> first = fixture.device.trace();
        QTRY_VERIFY_WITH_TIMEOUT(first->closedOn != nullptr, kLongWaitMs);
        QVERIFY(first->closedOn != QThread::currentThread());
        QCOMPARE(fixture.sink.status().unplayedTones, std::uint64_t(1));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs);
        fixture.sink.play(fixture.toneIn(5s, 1000));
        // What the new stream renders before its device plays would be heard late. A held device
        // takes a whole buffer, somewhat more than the stream reports.
        const FakeSoundStream &held = *fixture.device.stream.load();
        fixture.device.trace()->renderedFrames = static_cast<std::uint64_t>(
            held.ahead.count() * held.sampleRateHz() * 6 / 5 / 1'000'000'000);
        QTest::qWait(300); // the sink has looked at it
        QVERIFY(held.submitted.empty());
        const QString stalled = QStringLiteral("quenvo: sound output stopped answering; "
                                               "tones are silent until it is back\n");
        if (!deviceResumes) {
            // It stalls after its fill, and the next one is opened while the device is held too.
            QTRY_VERIFY_WITH_TIMEOUT(fixture.device.opens.load() >= 3 && fixture.streaming(),
                                     kLongWaitMs);
            QVERIFY(fixture.device.stream.load()->submitted.empty());
            QTRY_COMPARE_WITH_TIMEOUT(fixture.printed.size(), 1, kLongWaitMs);
            QCOMPARE(fixture.printed[0], stalled);
            QTest::qWait(2000); // it says so once
            QCOMPARE(fixture.printed, QStringList {stalled});
            return;
        }
        fixture.keepPlaying();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.device.opens.load(), 3, kLongWaitMs);
        fixture.playing.stop();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs);
        FakeSoundStream &settled = *fixture.device.stream.load();
        QCOMPARE(frequencies(settled.submitted), (std::vector<std::int32_t> {1000}));
        fixture.sink.play(fixture.toneIn(6s, 2000)); // waits for this one to play too
        QCOMPARE(frequencies(settled.submitted), (std::vector<std::int32_t> {1000}));
        fixture.device.trace()->renderedFrames = kPlayedFrames;
        fixture.sink.play(fixture.toneIn(7s, 3000)); // sees it play
        QCOMPARE(frequencies(settled.submitted), (std::vector<std::int32_t> {1000, 2000, 3000}));
        QCOMPARE(fixture.printed,
                 (QStringList {stalled, QStringLiteral("quenvo: sound output is back\n")}));
    }

    // Put out, the stream closes once its last tone has been heard; lit again before that, it
    // plays on.
    void releaseClosesTheStreamAfterTheLastTone()
    {
        Fixture fixture;
        fixture.keepPlaying();
        fixture.sink.prepare(kSpaced);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.streaming(), kLongWaitMs);
        fixture.sink.play(fixture.toneIn(10ms));
        fixture.sink.release();
        fixture.sink.prepare(kSpaced);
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
