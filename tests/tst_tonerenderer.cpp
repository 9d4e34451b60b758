#include "core/ToneRenderer.h"
#include "testsupport/AudioAnalysis.h"
#include "testsupport/ToneFinder.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace quenvo;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;

// Times on the steady clock, counted from its zero.
SteadyTime at(std::int64_t ns)
{
    return SteadyTime {} + std::chrono::nanoseconds(ns);
}

ScheduledTone toneAt(std::int64_t startNs, std::int32_t frequencyHz, std::int32_t lengthMs)
{
    return {at(startNs), frequencyHz, lengthMs};
}

// Drives a renderer the way a sound device does: buffers of a given size, each asked for at a
// steady-clock time that runs with the frames plus whatever lateness the test chooses.
struct Device
{
    explicit Device(int rateHz, std::chrono::nanoseconds delay = 250ms)
        : renderer(rateHz, delay) { }

    std::int64_t nowNs() const
    {
        return renderer.nextFrame() * 1'000'000'000 / renderer.sampleRateHz() + clockOffsetNs;
    }
    void run(std::int64_t frames, std::size_t bufferFrames = 4800)
    {
        std::vector<float> buffer(bufferFrames);
        while (frames > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(frames, buffer.size()));
            renderer.render({buffer.data(), n});
            output.insert(output.end(), buffer.begin(), buffer.begin() + n);
            frames -= static_cast<std::int64_t>(n);
        }
    }
    void runUntilNs(std::int64_t ns, std::size_t bufferFrames = 4800)
    {
        const std::int64_t frames = (ns - nowNs()) * renderer.sampleRateHz() / 1'000'000'000;
        run(std::max<std::int64_t>(frames, 0), bufferFrames);
    }
    bool play(std::int64_t startMs, int frequencyHz, int lengthMs, std::int64_t latenessMs = 0)
    {
        runUntilNs(startMs * kNsPerMs + latenessMs * kNsPerMs);
        return renderer.schedule(toneAt(startMs * kNsPerMs, frequencyHz, lengthMs), at(nowNs()));
    }

    ToneRenderer renderer;
    std::int64_t clockOffsetNs = 0;
    std::vector<float> output;
};

std::span<const float> slice(const std::vector<float> &samples, std::int64_t first,
                             std::int64_t count)
{
    return std::span<const float>(samples).subspan(static_cast<std::size_t>(first),
                                                   static_cast<std::size_t>(count));
}

} // namespace

class TestToneRenderer : public QObject
{
    Q_OBJECT

private slots:
    // A tone is a sine of the asked frequency, exactly its length long, at the fixed level.
    void toneHasFrequencyLengthAndLevel_data()
    {
        QTest::addColumn<int>("rateHz");
        QTest::addColumn<int>("frequencyHz");
        QTest::addColumn<int>("lengthMs");
        QTest::newRow("13 kHz, 10 ms") << 96000 << 13000 << 10;
        QTest::newRow("lowest, 406 ms") << 96000 << 37 << 406;
        QTest::newRow("highest at 96 kHz") << 96000 << 32767 << 150;
        QTest::newRow("20 kHz at 48 kHz") << 48000 << 20000 << 300;
        QTest::newRow("44.1 kHz, 10 ms") << 44100 << 1000 << 10;
    }

    void toneHasFrequencyLengthAndLevel()
    {
        QFETCH(int, rateHz);
        QFETCH(int, frequencyHz);
        QFETCH(int, lengthMs);
        Device device(rateHz);
        QVERIFY(device.play(0, frequencyHz, lengthMs));
        const std::int64_t onset = device.renderer.framesFor(250 * kNsPerMs);
        const std::int64_t length = device.renderer.framesFor(lengthMs * kNsPerMs);
        device.run(onset + length + rateHz / 10);

        const auto &out = device.output;
        QVERIFY(std::all_of(out.begin(), out.begin() + onset, [](float x) { return x == 0.0f; }));
        QVERIFY(std::all_of(out.begin() + onset + length, out.end(),
                            [](float x) { return x == 0.0f; }));
        QVERIFY(out[onset] != 0.0f);
        QVERIFY(out[onset + length - 1] != 0.0f);

        const auto tone = slice(out, onset, length);
        QVERIFY(qAbs(analysis::dominantFrequencyHz(tone, rateHz) - frequencyHz) < 0.5);
        const float peak = std::ranges::max(tone, {}, [](float x) { return std::abs(x); });
        QVERIFY(std::abs(peak) <= ToneRenderer::kPeak);
        // The level between the fades, from the mean power of a sine: peak^2 / 2.
        const auto ramp
            = device.renderer.framesFor(std::chrono::nanoseconds(ToneRenderer::kRamp).count());
        const auto plateau = tone.subspan(static_cast<std::size_t>(ramp),
                                          static_cast<std::size_t>(length - 2 * ramp));
        double power = 0.0;
        for (const float x : plateau)
            power += double(x) * x;
        const double level = std::sqrt(2.0 * power / double(plateau.size()));
        QVERIFY2(qAbs(level - ToneRenderer::kPeak) < 0.01 * ToneRenderer::kPeak,
                 qPrintable(QString::number(level)));
    }

    // The fades keep the tone's energy where the tone is: no click spreads below 10 kHz.
    void shortToneDoesNotClick()
    {
        Device device(96000);
        device.play(0, 13000, 10);
        device.run(96000);
        const std::int64_t onset = device.renderer.framesFor(250 * kNsPerMs);
        // Some silence on either side, as a listener hears it.
        const auto heard = slice(device.output, onset - 480, 960 + 2 * 480);
        QVERIFY2(analysis::energyBelowDb(heard, 96000, 10000) <= -60.0,
                 qPrintable(QString::number(analysis::energyBelowDb(heard, 96000, 10000))));
    }

    // What cannot be sounded, or would alias, is silence that still takes the tone's time.
    void unplayableFrequencyIsSilence_data()
    {
        QTest::addColumn<int>("rateHz");
        QTest::addColumn<int>("frequencyHz");
        QTest::newRow("below 37 Hz") << 96000 << 36;
        QTest::newRow("zero") << 96000 << 0;
        QTest::newRow("negative") << 96000 << -13000;
        QTest::newRow("above 32767 Hz") << 96000 << 32768;
        QTest::newRow("half of 48 kHz") << 48000 << 24000;
        QTest::newRow("30 kHz at 48 kHz") << 48000 << 30000;
    }

    void unplayableFrequencyIsSilence()
    {
        QFETCH(int, rateHz);
        QFETCH(int, frequencyHz);
        Device device(rateHz);
        device.play(0, frequencyHz, 300);
        device.play(100, 1000, 10); // starts when the silent tone ends
        device.run(rateHz);
        const auto &out = device.output;
        const auto first = std::find_if(out.begin(), out.end(), [](float x) { return x != 0.0f; });
        QCOMPARE(first - out.begin(), device.renderer.framesFor(550 * kNsPerMs));
    }

    // Onsets follow the start times to the sample, whenever requests arrive within the delay
    // and whatever the device's buffer size.
    void onsetsKeepTheirSpacing_data()
    {
        QTest::addColumn<int>("rateHz");
        QTest::addColumn<int>("bufferFrames");
        QTest::addColumn<QList<int>>("latenessMs");
        QTest::newRow("on time") << 96000 << 480 << QList<int> {0, 0, 0, 0};
        QTest::newRow("uneven lateness") << 96000 << 4800 << QList<int> {3, 110, 0, 200};
        QTest::newRow("large bursts") << 96000 << 9000 << QList<int> {90, 5, 140, 60};
        QTest::newRow("44.1 kHz") << 44100 << 1024 << QList<int> {10, 80, 0, 35};
    }

    void onsetsKeepTheirSpacing()
    {
        QFETCH(int, rateHz);
        QFETCH(int, bufferFrames);
        QFETCH(QList<int>, latenessMs);
        Device device(rateHz);
        for (int i = 0; i < latenessMs.size(); ++i) {
            device.runUntilNs((300 * i + latenessMs[i]) * kNsPerMs, bufferFrames);
            QVERIFY(device.renderer.schedule(toneAt(300 * i * kNsPerMs, 13000 + 1000 * i, 10),
                                             at(device.nowNs())));
        }
        device.run(rateHz * 2, bufferFrames);
        QCOMPARE(device.renderer.lateTones(), 0u);

        const auto length = device.renderer.framesFor(10 * kNsPerMs);
        const auto tones = analysis::findTones(device.output, rateHz, length);
        QCOMPARE(tones.size(), std::size_t(latenessMs.size()));
        // 300 ms is a whole number of frames at 96 kHz; at 44.1 kHz each onset rounds on its own.
        const double tolerance = rateHz == 96000 ? 0.05 : 1.0;
        for (std::size_t i = 1; i < tones.size(); ++i) {
            const double spacing = tones[i].onsetFrame - tones[i - 1].onsetFrame;
            QVERIFY2(std::abs(spacing - 0.3 * rateHz) <= tolerance,
                     qPrintable(QString::number(spacing)));
        }
    }

    // A request that arrives after its place has been played starts at once, whole, and the
    // tones after it keep their spacing from there.
    void lateToneStartsAtOnceAndSetsANewAnchor()
    {
        Device device(96000);
        device.play(0, 1000, 10);
        device.play(300, 1000, 10, 400); // the delay is 250 ms
        device.play(600, 1000, 10, 50);
        device.run(96000);
        QCOMPARE(device.renderer.lateTones(), 1u);
        const auto tones = analysis::findTones(device.output, 96000, 960);
        QCOMPARE(tones.size(), std::size_t(3));
        QCOMPARE(qRound64(tones[1].onsetFrame), std::int64_t(700 * 96));
        QCOMPARE(qRound64(tones[2].onsetFrame - tones[1].onsetFrame), std::int64_t(300 * 96));
    }

    // A start that overlaps the tone before waits for its end: back to back, never on top.
    void tonesNeverOverlap()
    {
        Device device(96000);
        device.play(0, 1000, 406);
        device.play(300, 2000, 406);
        device.run(96000 * 2);
        const auto &out = device.output;
        const auto first
            = std::find_if(out.begin(), out.end(), [](float x) { return x != 0.0f; }) - out.begin();
        const auto last = std::find_if(out.rbegin(), out.rend(), [](float x) { return x != 0.0f; })
            - out.rbegin();
        QCOMPARE(static_cast<std::int64_t>(out.size()) - last - first, std::int64_t(2 * 406 * 96));
        QVERIFY(
            std::abs(analysis::dominantFrequencyHz(slice(out, first + 406 * 96, 406 * 96), 96000)
                     - 2000)
            < 0.5);
    }

    // A device that stalls for a second hands over the tones that piled up meanwhile all
    // at once; none is lost. Only beyond the queue's room is a tone dropped.
    void backlogAfterAStallIsKept()
    {
        Device device(96000);
        device.play(0, 1000, 10);
        device.run(96000 / 10);
        for (int i = 1; i <= 100; ++i)
            QVERIFY(
                device.renderer.schedule(toneAt(i * 10 * kNsPerMs, 1000, 10), at(600 * kNsPerMs)));
        QCOMPARE(device.renderer.tonesScheduled(), 101u);

        ToneRenderer renderer(96000, 250ms);
        const auto room = static_cast<int>(ToneRenderer::kMaxScheduled);
        for (int i = 0; i < room; ++i)
            QVERIFY(renderer.schedule(toneAt(i * 10 * kNsPerMs, 1000, 10), at(0)));
        QVERIFY(!renderer.schedule(toneAt(room * 10 * kNsPerMs, 1000, 10), at(0)));
    }
};

QTEST_APPLESS_MAIN(TestToneRenderer)
#include "tst_tonerenderer.moc"
