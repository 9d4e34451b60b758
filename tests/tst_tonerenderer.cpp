#include "testsupport/AudioAnalysis.h"
#include "tone/ToneRenderer.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace quenvo;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// An output stream as the renderer meets it, on a steady clock the test runs: frame 0 is heard at
// kOrigin, frame i at kOrigin + i / rate. Every period the stream renders up to `ahead` frames
// past the frame heard then, at the frames' own places, and tells the renderer how far it has
// played. Held (stalled), it renders nothing; frames it did not render by their time are
// silence. What it wrote is kept by frame: `heard`.
struct SimulatedStream
{
    static constexpr std::int64_t kOrigin = 3600 * kNsPerSecond;

    // By default 40 ms ahead, in periods of 10 ms.
    explicit SimulatedStream(int rateHz, int aheadFrames = 0, int periodFrames = 0)
        : renderer(rateHz), rate(rateHz), ahead(aheadFrames > 0 ? aheadFrames : rateHz / 25),
          period(periodFrames > 0 ? periodFrames : rateHz / 100)
    {
        renderer.setTimeLine(at(kOrigin), 0);
        write(ahead);
    }

    std::int64_t heardFrameAt(std::int64_t ns) const
    {
        return ((ns - kOrigin) * rate + kNsPerSecond / 2) / kNsPerSecond;
    }
    static SteadyTime at(std::int64_t ns) { return SteadyTime(std::chrono::nanoseconds(ns)); }
    static std::int64_t nsAtMs(int ms) { return kOrigin + std::int64_t(ms) * 1'000'000; }

    void write(std::int64_t until)
    {
        while (renderer.nextFrame() < until) {
            const std::int64_t from = renderer.nextFrame();
            std::vector<float> buffer(static_cast<std::size_t>(std::min(until - from, period)));
            renderer.render(buffer);
            if (heard.size() < std::size_t(from) + buffer.size())
                heard.resize(std::size_t(from) + buffer.size(), 0.0f);
            std::ranges::copy(buffer, heard.begin() + std::ptrdiff_t(from));
        }
    }
    // Serves the stream's periods up to `untilNs`; the clock then stands there.
    void runUntil(std::int64_t untilNs)
    {
        const std::int64_t periodNs = period * kNsPerSecond / rate;
        while (nowNs + periodNs <= untilNs) {
            nowNs += periodNs;
            if (nowNs < stalledUntilNs)
                continue;
            const std::int64_t playing = heardFrameAt(nowNs);
            if (renderer.nextFrame() < playing) {
                ++underflows;
                renderer.seek(playing);
            }
            write(playing + ahead);
            renderer.played(playing);
        }
        nowNs = std::max(nowNs, untilNs);
    }
    bool handOver(const ScheduledTone &tone, std::int64_t atNs)
    {
        runUntil(atNs);
        return renderer.schedule(tone);
    }
    // Hands the tone over `leadMs` ahead of its start, which is `startMs` after the origin.
    bool play(int startMs, int frequencyHz, int lengthMs, int leadMs = 150)
    {
        return handOver({at(nsAtMs(startMs)), frequencyHz, lengthMs}, nsAtMs(startMs - leadMs));
    }
    // At `atMs`: nothing begins after the frame heard then; what was written past it is written
    // again. Returns how many tones were taken back.
    std::size_t withdraw(int atMs)
    {
        runUntil(nsAtMs(atMs));
        const std::int64_t cut = heardFrameAt(nowNs);
        const std::size_t count = renderer.withdrawFrom(cut);
        const std::int64_t written = renderer.nextFrame();
        renderer.seek(cut);
        write(written);
        return count;
    }
    void runForMs(int ms) { runUntil(nowNs + std::int64_t(ms) * 1'000'000); }
    std::int64_t framesForMs(int ms) const { return std::int64_t(ms) * rate / 1000; }

    ToneRenderer renderer;
    int rate;
    std::int64_t ahead;
    std::int64_t period;
    std::int64_t nowNs = kOrigin;
    std::int64_t stalledUntilNs = 0; // the stream is held until then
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
        SimulatedStream device(rateHz);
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
        SimulatedStream device(96000);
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
        SimulatedStream device(rateHz);
        device.play(1000, frequencyHz, 300);
        device.play(1300, 1000, 10); // where the silent one ends
        device.runForMs(2000);
        const std::vector<Run> runs = runsOfSound(device.heard);
        QCOMPARE(runs.size(), std::size_t(1));
        QCOMPARE(runs[0].first, device.framesForMs(1300));
    }

    // Each tone is heard from its start to the sample, however far ahead the stream writes and
    // how long before its start the tone comes, so long as it comes before its place is written.
    void heardAtItsStart_data()
    {
        QTest::addColumn<int>("rateHz");
        QTest::addColumn<int>("aheadFrames");
        QTest::addColumn<int>("periodFrames");
        QTest::addColumn<QList<int>>("leadMs");
        const QList<int> leads {150, 60, 120, 45, 100, 150};
        QTest::newRow("96 kHz, 40 ms ahead") << 96000 << 3840 << 960 << leads;
        QTest::newRow("96 kHz, 10 ms ahead, short leads")
            << 96000 << 960 << 480 << QList<int> {15, 20, 12, 30, 11, 25};
        QTest::newRow("44.1 kHz, periods not a whole number of ms")
            << 44100 << 1764 << 441 << leads;
        QTest::newRow("48 kHz, a quantum of 1024") << 48000 << 2048 << 1024 << leads;
    }

    void heardAtItsStart()
    {
        QFETCH(int, rateHz);
        QFETCH(int, aheadFrames);
        QFETCH(int, periodFrames);
        QFETCH(QList<int>, leadMs);
        SimulatedStream device(rateHz, aheadFrames, periodFrames);
        device.runForMs(1000);
        const int startMs = 2000;
        for (int i = 0; i < leadMs.size(); ++i)
            QVERIFY(device.play(startMs + 300 * i, 13000 + 500 * i, 10, leadMs[i]));
        device.runForMs(3000);

        QCOMPARE(device.renderer.lateTones(), 0u);
        QCOMPARE(device.underflows, 0);
        QCOMPARE(device.renderer.tonesHeard(), std::uint64_t(leadMs.size()));
        const std::vector<Run> runs = runsOfSound(device.heard);
        QCOMPARE(runs.size(), std::size_t(leadMs.size()));
        for (int i = 0; i < leadMs.size(); ++i) {
            const auto run = runs[std::size_t(i)];
            const std::int64_t expected
                = device.heardFrameAt(SimulatedStream::nsAtMs(startMs + 300 * i));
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
        SimulatedStream device(rateHz);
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

    // Taken back before it begins, a tone is not heard, though its frames were written already:
    // they are written again without it. The tones before it are heard. One that has begun fades
    // out from where the stream was heard: no hard cut. Only the last tones are taken back, and
    // they are counted.
    void withdrawnTonesAreNotHeard_data()
    {
        QTest::addColumn<int>("withdrawAtMs");
        QTest::addColumn<int>("takenBack");
        QTest::addColumn<int>("audibleRuns");
        QTest::addColumn<bool>("cutShort");
        QTest::newRow("between the first and the second") << 1200 << 2 << 1 << false;
        QTest::newRow("its frames written, not heard") << 1480 << 2 << 1 << false;
        QTest::newRow("while it is heard") << 1600 << 1 << 2 << true;
    }

    void withdrawnTonesAreNotHeard()
    {
        QFETCH(int, withdrawAtMs);
        QFETCH(int, takenBack);
        QFETCH(int, audibleRuns);
        QFETCH(bool, cutShort);
        SimulatedStream device(96000);
        device.play(1000, 13000, 150, 1000);
        device.play(1500, 14000, 406, 1500);
        device.play(1906, 15000, 406, 1906);
        QCOMPARE(device.withdraw(withdrawAtMs), std::size_t(takenBack));
        const std::int64_t cut = device.heardFrameAt(device.nowNs);
        device.runForMs(3000);

        const std::vector<Run> runs = runsOfSound(device.heard);
        QCOMPARE(runs.size(), std::size_t(audibleRuns));
        QCOMPARE(runs[0].first, device.framesForMs(1000));
        QCOMPARE(runs[0].length, device.framesForMs(150));
        QCOMPARE(device.renderer.tonesOver(), std::uint64_t(3 - takenBack));
        if (!cutShort)
            return;
        const Run faded = runs[1];
        QCOMPARE(faded.first, device.framesForMs(1500));
        const std::int64_t ramp = device.renderer.framesFor(ToneRenderer::kRamp);
        QCOMPARE(faded.first + faded.length, cut + ramp);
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
        SimulatedStream device(96000, 8192);
        device.play(1000, 13000, 10);
        device.play(1300, 14000, 10, 20); // the stream writes 40 ms ahead
        device.play(1600, 15000, 10);
        device.runForMs(2000);
        QCOMPARE(device.renderer.lateTones(), 1u);
        const std::vector<Run> runs = runsOfSound(device.heard);
        QCOMPARE(runs.size(), std::size_t(2));
        QCOMPARE(runs[0].first, device.framesForMs(1000));
        QCOMPARE(runs[1].first, device.framesForMs(1600));
    }

    // The stream held for 600 ms: its server plays on in silence. Tones whose frames passed
    // meanwhile are dropped, not played late or squeezed against the next; the rest are heard
    // at their starts, on their grid, and every tone is over once its time has passed.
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
        SimulatedStream device(96000);
        const int count = 20;
        const int firstMs = 1000;
        const int stallFromMs = 1500;
        const int stallMs = 600;
        device.runUntil(SimulatedStream::nsAtMs(stallFromMs));
        device.stalledUntilNs = SimulatedStream::nsAtMs(stallFromMs + stallMs);
        for (int i = 0; i < count; ++i) {
            const int startMs = firstMs + intervalMs * i;
            device.handOver({SimulatedStream::at(SimulatedStream::nsAtMs(startMs)),
                             i % 2 == 0 ? 13000 : 0, lengthMs},
                            std::max(SimulatedStream::nsAtMs(startMs - 150), device.nowNs));
        }
        device.runForMs(intervalMs * count + 2000);

        QCOMPARE(device.underflows, 1);
        QVERIFY(device.renderer.droppedTones() + device.renderer.lateTones() >= 1);
        QCOMPARE(device.renderer.tonesOver(), std::uint64_t(count));
        const std::int64_t length = device.framesForMs(lengthMs);
        const std::vector<Run> runs = runsOfSound(device.heard);
        int onGrid = 0;
        for (const Run &run : runs) {
            if (run.first < device.framesForMs(stallFromMs + stallMs))
                continue;
            const std::int64_t sinceFirst = run.first - device.framesForMs(firstMs);
            QVERIFY2(sinceFirst % device.framesForMs(2 * intervalMs) == 0 && run.length == length,
                     qPrintable(describe(runs)));
            ++onGrid;
        }
        QVERIFY2(onGrid >= 3, qPrintable(describe(runs)));
    }

    // A new time line (the stream resumed from a cork, or its server moved it): tones not begun
    // take their places on it, and those whose new places were written already are dropped.
    void newTimeLineMovesTonesNotBegun()
    {
        SimulatedStream device(96000);
        device.play(1000, 13000, 10, 500);
        device.play(1100, 14000, 10, 600);
        device.runUntil(SimulatedStream::nsAtMs(800));
        // Frame 0 is now heard 150 ms later than it was: the 1000 ms tone's place moves past
        // what was written; the other falls where the stream already wrote, and is dropped.
        device.renderer.setTimeLine(SimulatedStream::at(SimulatedStream::nsAtMs(150)), 0);
        device.runForMs(1000);
        QCOMPARE(device.renderer.droppedTones(), 0u);
        device.renderer.setTimeLine(SimulatedStream::at(SimulatedStream::nsAtMs(-1000)), 0);
        QCOMPARE(device.renderer.droppedTones(), 0u);

        SimulatedStream other(96000);
        other.play(1000, 13000, 10, 500);
        other.play(1200, 14000, 10, 600);
        other.runUntil(SimulatedStream::nsAtMs(900));
        other.renderer.setTimeLine(SimulatedStream::at(SimulatedStream::nsAtMs(150)), 0);
        other.renderer.setTimeLine(SimulatedStream::at(SimulatedStream::nsAtMs(-200)), 0);
        QCOMPARE(other.renderer.droppedTones(), 1u); // the 1000 ms tone, now at 1200: passed
        other.runForMs(1000);
        const std::vector<Run> runs = runsOfSound(other.heard);
        QCOMPARE(runs.size(), std::size_t(1));
        QCOMPARE(runs[0].first, other.heardFrameAt(SimulatedStream::nsAtMs(1400)));
    }

    // The server ran dry: tones rendered by then may have come too late for it, and count as
    // dropped once played; those rendered after count as heard.
    void tonesRenderedBeforeAnUnderrunCountAsDropped()
    {
        SimulatedStream device(96000);
        device.play(1000, 13000, 10);
        device.play(1020, 14000, 10, 170);
        device.runUntil(SimulatedStream::nsAtMs(1005));
        device.renderer.underran();
        device.play(1300, 15000, 10);
        device.runForMs(1000);
        QCOMPARE(device.renderer.droppedTones(), 2u); // the first, and the second, rendered ahead
        QCOMPARE(device.renderer.tonesHeard(), 1u);
        QCOMPARE(device.renderer.tonesOver(), 3u);
    }

    // With no stream to play them, tones are over once their time has passed: dropped, unheard.
    void tonesWithNoStreamAreOverOnceTheirTimeHasPassed()
    {
        ToneRenderer renderer(96000);
        for (int i = 0; i < 3; ++i)
            renderer.schedule(
                {SimulatedStream::at(SimulatedStream::nsAtMs(300 * (i + 1))), 13000, 10});
        renderer.dropEndedBefore(SimulatedStream::at(SimulatedStream::nsAtMs(615)));
        QCOMPARE(renderer.droppedTones(), 2u);
        QCOMPARE(renderer.tonesOver(), 2u);
        QCOMPARE(renderer.tonesHeard(), 0u);
        QCOMPARE(renderer.withdrawFrom(0), std::size_t(1)); // not placed: not begun
    }

    // The renderer holds a fixed number of tones; beyond that a tone is refused.
    void roomForTonesIsBounded()
    {
        ToneRenderer renderer(96000);
        const auto room = static_cast<int>(ToneRenderer::kMaxScheduled);
        for (int i = 0; i < room; ++i)
            QVERIFY(
                renderer.schedule({SimulatedStream::at(std::int64_t(i) * 10'000'000), 1000, 10}));
        QVERIFY(
            !renderer.schedule({SimulatedStream::at(std::int64_t(room) * 10'000'000), 1000, 10}));
        QCOMPARE(renderer.droppedTones(), 1u);
        QCOMPARE(renderer.tonesScheduled(), std::uint64_t(room));
    }
};

QTEST_APPLESS_MAIN(TestToneRenderer)
#include "tst_tonerenderer.moc"
