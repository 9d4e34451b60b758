#include "tone/ToneRenderer.h"
#include "testsupport/AudioAnalysis.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace quenvo;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// A sound device as the renderer meets it, on a steady clock the test runs. It holds `periods`
// buffers of `periodFrames`, asks for the next buffer as soon as it has room for one (late by
// `burst` every other time, as servers that pull in bursts do), and plays what it holds at its
// rate. Run dry, it plays silence, and frames rendered after that are heard as they come. What it
// plays is kept by when it is heard: frame i of `heard` is heard at kOrigin + i / rate.
struct SimulatedDevice
{
    static constexpr std::int64_t kOrigin = 3600 * kNsPerSecond;

    SimulatedDevice(int rateHz, int periodFrames = 8192, int periods = 4,
                    std::chrono::nanoseconds burst = 0ns)
        : renderer(rateHz), rate(rateHz), period(periodFrames),
          capacityFrames(std::int64_t(periodFrames) * periods), burstNs(burst.count())
    { }

    std::int64_t nsAtHeardFrame(std::int64_t frame) const
    {
        return kOrigin + frame * kNsPerSecond / rate;
    }
    std::int64_t heardFrameAt(std::int64_t ns) const
    {
        return ((ns - kOrigin) * rate + kNsPerSecond / 2) / kNsPerSecond;
    }
    static SteadyTime at(std::int64_t ns) { return SteadyTime(std::chrono::nanoseconds(ns)); }

    // Serves the buffers asked for up to `untilNs`; the clock then stands there.
    void runUntil(std::int64_t untilNs)
    {
        std::vector<float> buffer(static_cast<std::size_t>(period));
        for (;;) {
            // Room for a buffer once what it holds plays within capacity - period frames.
            std::int64_t arrival = nsAtHeardFrame(nextHeardFrame - (capacityFrames - period));
            if (callbacks % 2 == 1)
                arrival += burstNs;
            arrival = std::max({arrival, nowNs, stalledUntilNs});
            if (arrival > untilNs)
                break;
            nowNs = arrival;
            if (nsAtHeardFrame(nextHeardFrame) < arrival) {
                ++underflows;
                nextHeardFrame = heardFrameAt(arrival);
            }
            renderer.render(buffer, at(arrival));
            ++callbacks;
            const auto first = static_cast<std::size_t>(nextHeardFrame);
            if (heard.size() < first + buffer.size())
                heard.resize(first + buffer.size(), 0.0f);
            std::copy(buffer.begin(), buffer.end(), heard.begin() + std::ptrdiff_t(first));
            nextHeardFrame += period;
        }
        nowNs = std::max(nowNs, untilNs);
    }
    // The stream takes a request at its next callback: as good as now, between two.
    bool handOver(const ScheduledTone &tone, std::int64_t atNs)
    {
        runUntil(atNs);
        return renderer.schedule(tone);
    }
    // Hands the tone over `leadMs` ahead of its start, which is `startMs` after the origin.
    bool play(int startMs, int frequencyHz, int lengthMs, int leadMs = 600)
    {
        const std::int64_t startNs = kOrigin + std::int64_t(startMs) * 1'000'000;
        return handOver({at(startNs), frequencyHz, lengthMs},
                        startNs - std::int64_t(leadMs) * 1'000'000);
    }
    void runForMs(int ms) { runUntil(nowNs + std::int64_t(ms) * 1'000'000); }
    std::int64_t framesForMs(int ms) const { return std::int64_t(ms) * rate / 1000; }

    ToneRenderer renderer;
    int rate;
    std::int64_t period;
    std::int64_t capacityFrames;
    std::int64_t burstNs;
    std::int64_t nowNs = kOrigin;
    std::int64_t stalledUntilNs = 0; // the audio thread is held until then
    std::int64_t nextHeardFrame = 0;
    int callbacks = 0;
    int underflows = 0;
    std::vector<float> heard;
};

// Runs of sound, to the sample: a tone's first and last samples are not zero.
struct Run
{
    std::int64_t first = 0;
    std::int64_t length = 0;
};

std::vector<Run> runsOfSound(const std::vector<float> &samples)
{
    std::vector<Run> runs;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0.0f)
            continue;
        if (runs.empty() || runs.back().first + runs.back().length != std::int64_t(i))
            runs.push_back({std::int64_t(i), 0});
        ++runs.back().length;
    }
    return runs;
}

QString describe(const std::vector<Run> &runs)
{
    QStringList parts;
    for (const Run &run : runs)
        parts << QStringLiteral("%1+%2").arg(run.first).arg(run.length);
    return parts.join(u' ');
}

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
    // A tone is a sine of the asked frequency, exactly its length long, at the fixed level,
    // heard from its start.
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
        SimulatedDevice device(rateHz, rateHz / 10);
        QVERIFY(device.play(1000, frequencyHz, lengthMs));
        device.runForMs(2000);

        const std::vector<Run> runs = runsOfSound(device.heard);
        QCOMPARE(runs.size(), std::size_t(1));
        const std::int64_t length = device.framesForMs(lengthMs);
        QCOMPARE(runs[0].first, device.framesForMs(1000));
        QCOMPARE(runs[0].length, length);

        const auto tone = slice(device.heard, runs[0].first, length);
        QVERIFY(qAbs(analysis::dominantFrequencyHz(tone, rateHz) - frequencyHz) < 0.5);
        const float peak = std::ranges::max(tone, {}, [](float x) { return std::abs(x); });
        QVERIFY(std::abs(peak) <= ToneRenderer::kPeak);
        // The level between the fades, from the mean power of a sine: peak^2 / 2.
        const auto ramp = device.renderer.framesFor(ToneRenderer::kRamp);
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
        SimulatedDevice device(96000);
        device.play(1000, 13000, 10);
        device.runForMs(2000);
        const std::int64_t onset = device.framesForMs(1000);
        // Some silence on either side, as a listener hears it.
        const auto heard = slice(device.heard, onset - 480, 960 + 2 * 480);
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
        SimulatedDevice device(rateHz, rateHz / 10);
        device.play(1000, frequencyHz, 300);
        device.play(1300, 1000, 10); // where the silent one ends
        device.runForMs(2000);
        const std::vector<Run> runs = runsOfSound(device.heard);
        QCOMPARE(runs.size(), std::size_t(1));
        QCOMPARE(runs[0].first, device.framesForMs(1300));
    }

    // Each tone is heard from its start to the sample, whatever the device's buffer, its
    // bursts, and how long before its start the tone comes, so long as it comes before its
    // place is rendered. The device's time line is found once and never moves.
    void heardAtItsStart_data()
    {
        QTest::addColumn<int>("rateHz");
        QTest::addColumn<int>("periodFrames");
        QTest::addColumn<int>("periods");
        QTest::addColumn<int>("burstMs");
        QTest::addColumn<QList<int>>("leadMs");
        const QList<int> leads {600, 450, 700, 520, 650, 600};
        QTest::newRow("96 kHz, 8192-frame buffers") << 96000 << 8192 << 4 << 0 << leads;
        QTest::newRow("bursts of 40 ms") << 96000 << 8192 << 4 << 40 << leads;
        QTest::newRow("small buffers, short leads")
            << 96000 << 1024 << 4 << 5 << QList<int> {60, 80, 65, 90, 70, 62};
        QTest::newRow("44.1 kHz, 3 buffers of 4096") << 44100 << 4096 << 3 << 0 << leads;
        QTest::newRow("48 kHz") << 48000 << 4096 << 4 << 30 << leads;
    }

    void heardAtItsStart()
    {
        QFETCH(int, rateHz);
        QFETCH(int, periodFrames);
        QFETCH(int, periods);
        QFETCH(int, burstMs);
        QFETCH(QList<int>, leadMs);
        SimulatedDevice device(rateHz, periodFrames, periods, std::chrono::milliseconds(burstMs));
        device.runForMs(1000);
        const int startMs = 2000;
        for (int i = 0; i < leadMs.size(); ++i)
            QVERIFY(device.play(startMs + 300 * i, 13000 + 500 * i, 10, leadMs[i]));
        device.runForMs(3000);

        QCOMPARE(device.renderer.lateTones(), 0u);
        QCOMPARE(device.renderer.heardTime().reanchors(), 0u);
        QCOMPARE(device.underflows, 0);
        const std::vector<Run> runs = runsOfSound(device.heard);
        QCOMPARE(runs.size(), std::size_t(leadMs.size()));
        for (int i = 0; i < leadMs.size(); ++i) {
            const auto run = runs[std::size_t(i)];
            const std::int64_t expected = device.heardFrameAt(
                SimulatedDevice::kOrigin + std::int64_t(startMs + 300 * i) * 1'000'000);
            QVERIFY2(run.first == expected && run.length == device.framesForMs(10),
                     qPrintable(QStringLiteral("tone %1 expected at %2: %3")
                                    .arg(i)
                                    .arg(expected)
                                    .arg(describe(runs))));
        }
    }

    // Tones that follow each other without a gap: every onset is the onset before plus its
    // length, to the sample, also where a length is not a whole number of frames and rounds up
    // (406 ms at 44.1 kHz) or down (at 22.05 kHz). Every other tone is silent, so each audible
    // one shows as a run of its own.
    void backToBackToTheSample_data()
    {
        QTest::addColumn<int>("rateHz");
        QTest::addColumn<int>("lengthMs");
        QTest::newRow("10 ms at 96 kHz") << 96000 << 10;
        QTest::newRow("150 ms at 48 kHz") << 48000 << 150;
        QTest::newRow("406 ms at 44.1 kHz") << 44100 << 406;
        QTest::newRow("406 ms at 22.05 kHz") << 22050 << 406;
    }

    void backToBackToTheSample()
    {
        QFETCH(int, rateHz);
        QFETCH(int, lengthMs);
        SimulatedDevice device(rateHz, rateHz / 10);
        const int count = 40;
        const int firstMs = 1000;
        for (int i = 0; i < count; ++i)
            device.play(firstMs + lengthMs * i, i % 2 == 0 ? 1000 : 0, lengthMs);
        device.runForMs(lengthMs * count + 2000);

        const std::int64_t length = device.renderer.framesFor(std::chrono::milliseconds(lengthMs));
        const std::vector<Run> runs = runsOfSound(device.heard);
        QCOMPARE(runs.size(), std::size_t(count / 2));
        QCOMPARE(runs[0].first, device.framesForMs(firstMs));
        for (std::size_t i = 0; i < runs.size(); ++i) {
            QVERIFY2(runs[i].first == runs[0].first + 2 * length * std::int64_t(i)
                         && runs[i].length == length,
                     qPrintable(describe(runs)));
        }
    }

    // Withdrawn before its place is rendered, a tone is not heard; the tones before it are.
    // One already begun fades out within the fade's length where the device had got to: no
    // hard cut.
    void withdrawnTonesAreNotHeard_data()
    {
        QTest::addColumn<int>("withdrawAtMs");
        QTest::addColumn<int>("audibleRuns");
        QTest::addColumn<bool>("cutShort");
        QTest::newRow("before it is rendered") << 500 << 1 << false;
        QTest::newRow("while it is rendered") << 1200 << 2 << true;
    }

    void withdrawnTonesAreNotHeard()
    {
        QFETCH(int, withdrawAtMs);
        QFETCH(int, audibleRuns);
        QFETCH(bool, cutShort);
        SimulatedDevice device(96000, 8192);
        device.play(1000, 13000, 150, 1000);
        device.play(1500, 14000, 406, 1500);
        device.play(1906, 15000, 406, 1906);
        device.runUntil(SimulatedDevice::kOrigin + std::int64_t(withdrawAtMs) * 1'000'000);
        const std::int64_t renderedUpTo = device.renderer.nextFrame();
        device.renderer.withdraw(SimulatedDevice::at(SimulatedDevice::kOrigin + 1'500'000'000));
        device.runForMs(3000);

        const std::vector<Run> runs = runsOfSound(device.heard);
        QCOMPARE(runs.size(), std::size_t(audibleRuns));
        QCOMPARE(runs[0].first, device.framesForMs(1000));
        QCOMPARE(runs[0].length, device.framesForMs(150));
        if (!cutShort)
            return;
        const Run faded = runs[1];
        QCOMPARE(faded.first, device.framesForMs(1500));
        const std::int64_t ramp = device.renderer.framesFor(ToneRenderer::kRamp);
        // Nothing underflowed: frames are heard at the positions they were rendered at.
        QCOMPARE(device.underflows, 0);
        QVERIFY2(faded.first + faded.length <= renderedUpTo + ramp, qPrintable(describe(runs)));
        QVERIFY(faded.length < device.framesForMs(406));
        // It ends as a tone's fade ends: the last quarter of the fade under 15 % of the peak,
        // the last sample near nothing.
        const auto tail = slice(device.heard, faded.first + faded.length - ramp / 4, ramp / 4);
        const float tailPeak = std::ranges::max(tail, {}, [](float x) { return std::abs(x); });
        QVERIFY2(std::abs(tailPeak) < 0.15f * ToneRenderer::kPeak,
                 qPrintable(QString::number(tailPeak)));
        QVERIFY(std::abs(tail.back()) < 1e-3f);
    }

    // A tone handed over after its place was rendered is dropped, not played late; the next
    // one is heard at its start.
    void toneWhosePlaceWasRenderedIsDropped()
    {
        SimulatedDevice device(96000, 8192);
        device.play(1000, 13000, 10);
        device.play(1300, 14000, 10, 100); // the device renders 0.34 s and more ahead
        device.play(1600, 15000, 10);
        device.runForMs(2000);
        QCOMPARE(device.renderer.lateTones(), 1u);
        const std::vector<Run> runs = runsOfSound(device.heard);
        QCOMPARE(runs.size(), std::size_t(2));
        QCOMPARE(runs[0].first, device.framesForMs(1000));
        QCOMPARE(runs[1].first, device.framesForMs(1600));
    }

    // The audio thread held for half a second: the device runs dry, and frames after that are
    // heard later than before. Tones whose time passed meanwhile are dropped, not placed in the
    // past or squeezed against the next; the rest are heard at their starts, on their grid.
    void stallThenResumeOnTheGrid_data()
    {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("lengthMs");
        QTest::newRow("300 ms, 10 ms tones") << 300 << 10;
        QTest::newRow("back to back, 150 ms tones") << 150 << 150;
    }

    void stallThenResumeOnTheGrid()
    {
        QFETCH(int, intervalMs);
        QFETCH(int, lengthMs);
        SimulatedDevice device(96000, 8192);
        const int count = 20;
        const int firstMs = 1000;
        const int stallFromMs = 1500;
        const int stallMs = 600;
        device.runUntil(SimulatedDevice::kOrigin + std::int64_t(stallFromMs) * 1'000'000);
        device.stalledUntilNs
            = SimulatedDevice::kOrigin + std::int64_t(stallFromMs + stallMs) * 1'000'000;
        for (int i = 0; i < count; ++i) {
            const int startMs = firstMs + intervalMs * i;
            // Tones are handed over as they fall due, held ones at the end of the stall.
            const std::int64_t handOverNs = std::max(
                SimulatedDevice::kOrigin + std::int64_t(startMs - 600) * 1'000'000, device.nowNs);
            device.handOver(
                {SimulatedDevice::at(SimulatedDevice::kOrigin + std::int64_t(startMs) * 1'000'000),
                 i % 2 == 0 ? 13000 : 0, lengthMs},
                handOverNs);
        }
        device.runForMs(intervalMs * count + 2000);

        QVERIFY(device.underflows >= 1);
        QCOMPARE(device.renderer.heardTime().reanchors(), 1u);
        QVERIFY(device.renderer.droppedTones() + device.renderer.lateTones() >= 1);
        const std::int64_t length = device.framesForMs(lengthMs);
        const std::vector<Run> runs = runsOfSound(device.heard);
        QVERIFY(!runs.empty());
        // Heard from the end of the stall on: each at its own start, a whole tone.
        const std::int64_t resumed = device.framesForMs(stallFromMs + stallMs) + 8192 * 4;
        int onGrid = 0;
        for (const Run &run : runs) {
            if (run.first < resumed)
                continue;
            const std::int64_t sinceFirst = run.first - device.framesForMs(firstMs);
            QVERIFY2(sinceFirst % device.framesForMs(2 * intervalMs) == 0 && run.length == length,
                     qPrintable(describe(runs)));
            ++onGrid;
        }
        QVERIFY2(onGrid >= 3, qPrintable(describe(runs)));
    }

    // The renderer holds a fixed number of tones; beyond that a tone is refused.
    void roomForTonesIsBounded()
    {
        ToneRenderer renderer(96000);
        const auto room = static_cast<int>(ToneRenderer::kMaxScheduled);
        for (int i = 0; i < room; ++i)
            QVERIFY(
                renderer.schedule({SimulatedDevice::at(std::int64_t(i) * 10'000'000), 1000, 10}));
        QVERIFY(
            !renderer.schedule({SimulatedDevice::at(std::int64_t(room) * 10'000'000), 1000, 10}));
        QCOMPARE(renderer.tonesScheduled(), std::uint64_t(room));
    }
};

QTEST_APPLESS_MAIN(TestToneRenderer)
#include "tst_tonerenderer.moc"
