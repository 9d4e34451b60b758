/*
 * Tests the recording analysis against signals whose true values are known. Tones are synthesized
 * with addTone, which applies raised-cosine fades and can start between two samples. quantise then
 * rounds them to 16-bit steps, as a recording would be. Each case compares the decoded samples,
 * detected tones, frequency estimate or energy ratio with the values put in. The streaming
 * ToneFinder must report exactly what one findTones call finds on the whole signal.
 */
#include "testsupport/AudioAnalysis.h"
#include "testsupport/S16Samples.h"
#include "testsupport/ToneFinder.h"

#include <QTest>

#include <array>
#include <cmath>
#include <numbers>
#include <optional>

using namespace quenvo::analysis;

namespace {

// At this rate 960 frames is 10 ms and 14400 frames is 150 ms, as the row names say.
constexpr int kRateHz = 96000;

// A shaped tone as a device plays it: raised-cosine fades, placed at a time that need not fall on a
// sample (onset in frames), added to what is already there.
void addTone(std::vector<float> &out, double onset, int lengthFrames, double frequencyHz,
             double peak = 0.5, int rampFrames = 192, int rateHz = kRateHz)
{
    // Starts at floor(onset), clamped to 0. For onset 1000.25 the loop starts at frame 1000, whose
    // t of -0.25 the next check skips.
    for (auto n = static_cast<std::size_t>(std::max(0.0, std::floor(onset))); n < out.size(); ++n) {
        const double t = static_cast<double>(n) - onset;
        if (t < 0.0)
            continue;
        // The last sample lies at t = lengthFrames - 1, so a tone covers lengthFrames samples when
        // its onset is a whole frame.
        if (t > lengthFrames - 1)
            break;
        // Distance to the nearer end, so one ramp shapes both the fade-in and the fade-out.
        const double fromEdge = std::min(t, lengthFrames - 1 - t);
        double gain = peak;
        // Gain rises from 0 at the edge to the full peak rampFrames in; the default of 192 frames
        // is 2 ms at 96 kHz.
        if (fromEdge < rampFrames)
            gain *= 0.5 - 0.5 * std::cos(std::numbers::pi * fromEdge / rampFrames);
        // Adds rather than assigns, so overlapping tones sum, as energyBelow needs.
        out[n] += static_cast<float>(gain
                                     * std::sin(2.0 * std::numbers::pi * frequencyHz * t / rateHz));
    }
}

// As recorded: 16-bit samples.
void quantise(std::vector<float> &samples)
{
    // Rounds to the nearest multiple of 1/32768; 0.1 becomes 3277/32768.
    for (float &x : samples)
        x = std::round(x * 32768.0f) / 32768.0f;
}

} // namespace

class TestAudioAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void decodesSixteenBitSamples_data();
    void decodesSixteenBitSamples();
    void onsetAndFrequencyOfShapedTones_data();
    void onsetAndFrequencyOfShapedTones();
    void gapsSeparateTones_data();
    void gapsSeparateTones();
    void piecesFindTheSameTones_data();
    void piecesFindTheSameTones();
    void dominantFrequency_data();
    void dominantFrequency();
    void energyBelow_data();
    void energyBelow();
};

void TestAudioAnalysis::decodesSixteenBitSamples_data()
{
    QTest::addColumn<int>("pieceBytes");
    // Ten bytes are the whole input, five samples in one call.
    QTest::newRow("at once") << 10;
    QTest::newRow("a byte at a time") << 1;
    // Three-byte pieces split samples across calls, so the decoder has to hold a leftover byte
    // until its second byte arrives.
    QTest::newRow("pieces cut inside samples") << 3;
}

// Little-endian 16-bit samples scaled to [-1, 1), however the bytes arrive.
void TestAudioAnalysis::decodesSixteenBitSamples()
{
    QFETCH(int, pieceBytes);
    // 0, 16384, -32768, 32767, -1
    const QByteArray bytes = QByteArray::fromHex("000000400080ff7fffff");
    S16Samples decoder;
    std::vector<float> samples;
    for (qsizetype at = 0; at < bytes.size(); at += pieceBytes) {
        const std::vector<float> piece = decoder.decode(
            QByteArrayView(bytes).sliced(at, std::min<qsizetype>(pieceBytes, bytes.size() - at)));
        samples.insert(samples.end(), piece.begin(), piece.end());
    }
    // -32768 maps to exactly -1 and 32767 to just under 1, so the scale is 1/32768 in both
    // directions.
    QCOMPARE(QList<float>(samples.begin(), samples.end()),
             (QList<float> {0.0f, 0.5f, -1.0f, 32767.0f / 32768.0f, -1.0f / 32768.0f}));
}

void TestAudioAnalysis::onsetAndFrequencyOfShapedTones_data()
{
    QTest::addColumn<double>("frequencyHz");
    QTest::addColumn<int>("lengthFrames");
    QTest::addColumn<double>("fraction"); // of a frame, by which the onsets fall after a sample
    QTest::newRow("440 Hz, 150 ms") << 440.0 << 14400 << 0.0;
    QTest::newRow("1000 Hz, 10 ms, 0.1 late") << 1000.0 << 960 << 0.1;
    QTest::newRow("13000 Hz, 10 ms") << 13000.0 << 960 << 0.0;
    QTest::newRow("13156 Hz, 10 ms, a quarter late") << 13156.0 << 960 << 0.25;
    QTest::newRow("17305 Hz, 10 ms, half late") << 17305.0 << 960 << 0.5;
    // 32767 Hz at 96 kHz gives fewer than three samples per cycle (96000 / 32767 ≈ 2.93).
    QTest::newRow("32767 Hz, 406 ms, 0.9 late") << 32767.0 << 38976 << 0.9;
}

// Onsets agree between tones of any pitch, to well under a sample, in 16-bit recordings.
void TestAudioAnalysis::onsetAndFrequencyOfShapedTones()
{
    QFETCH(double, frequencyHz);
    QFETCH(int, lengthFrames);
    QFETCH(double, fraction);
    // The second tone starts 28800 frames (0.3 s) after the first one ends, and both are shifted
    // by the same fraction of a frame.
    const std::array<double, 2> onsets {1000.0 + fraction,
                                        1000.0 + lengthFrames + 28800 + fraction};
    // Leaves 1000 silent frames after the second tone.
    std::vector<float> samples(static_cast<std::size_t>(onsets.back()) + lengthFrames + 1000);
    for (const double onset : onsets)
        addTone(samples, onset, lengthFrames, frequencyHz);
    quantise(samples);

    const std::vector<DetectedTone> tones = findTones(samples, kRateHz, lengthFrames);
    QCOMPARE(tones.size(), onsets.size());
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        // A bound of 0.02 frame is about 0.2 µs at 96 kHz.
        QVERIFY2(std::abs(tones[i].onsetFrame - onsets[i]) < 0.02,
                 qPrintable(QString::number(tones[i].onsetFrame - onsets[i], 'f', 4)));
        QVERIFY2(std::abs(tones[i].frequencyHz - frequencyHz) < 0.01,
                 qPrintable(QString::number(tones[i].frequencyHz, 'f', 4)));
        QVERIFY(std::abs(tones[i].peak - 0.5) < 1e-3);
        // Only the fades' quietest samples fall under the threshold.
        QVERIFY(tones[i].firstFrame >= onsets[i]);
        QVERIFY(tones[i].firstFrame < onsets[i] + 16);
        QVERIFY(tones[i].lengthFrames <= lengthFrames);
        // Together with the line above: the fades cost fewer than 32 frames in all, and the
        // detected length never exceeds the shaped one.
        QVERIFY(tones[i].lengthFrames > lengthFrames - 32);
    }
}

void TestAudioAnalysis::gapsSeparateTones_data()
{
    QTest::addColumn<int>("gapFrames");
    QTest::addColumn<QList<qint64>>("firstFrames");
    QTest::addColumn<QList<qint64>>("lengths");
    // Two blocks of 100 samples; the first starts at frame 50; minGapFrames is 480.
    QTest::newRow("gap of minGapFrames")
        << 480 << QList<qint64> {50, 630} << QList<qint64> {100, 100};
    // A gap of 479 frames is under the default minimum of 480, so the blocks merge into one tone
    // from frame 50 to 150 + 479 + 100 = 729, which is 679 frames long.
    QTest::newRow("gap one short") << 479 << QList<qint64> {50} << QList<qint64> {679};
}

void TestAudioAnalysis::gapsSeparateTones()
{
    QFETCH(int, gapFrames);
    QFETCH(QList<qint64>, firstFrames);
    QFETCH(QList<qint64>, lengths);
    std::vector<float> samples(2000, 1e-3f); // at the threshold is not above it
    // The first block covers frames 50 to 149.
    std::fill_n(samples.begin() + 50, 100, 0.25f);
    // The second block starts at 150 + gapFrames; for a gap of 480 that is frame 630, as the first
    // row expects.
    std::fill_n(samples.begin() + 150 + gapFrames, 100, -0.25f);

    const std::vector<DetectedTone> tones = findTones(samples, kRateHz, 100);
    QCOMPARE(static_cast<qsizetype>(tones.size()), firstFrames.size());
    for (std::size_t i = 0; i < tones.size(); ++i) {
        QCOMPARE(tones[i].firstFrame, firstFrames[static_cast<qsizetype>(i)]);
        QCOMPARE(tones[i].lengthFrames, lengths[static_cast<qsizetype>(i)]);
        // The peak is a magnitude: the negative block also reports 0.25.
        QCOMPARE(tones[i].peak, 0.25);
    }
}

void TestAudioAnalysis::piecesFindTheSameTones_data()
{
    QTest::addColumn<qint64>("minGapFrames");
    QTest::addColumn<int>("pieceFrames");
    QTest::addColumn<int>("toneCount");
    // Touching tones are told apart only by the smaller gap.
    QTest::newRow("a sample at a time") << qint64 {kTouchingTonesGapFrames} << 1 << 4;
    QTest::newRow("odd pieces") << qint64 {kTouchingTonesGapFrames} << 997 << 4;
    QTest::newRow("device buffers") << qint64 {kTouchingTonesGapFrames} << 4800 << 4;
    // With a 480-frame gap the two touching tones merge, which leaves three.
    QTest::newRow("odd pieces, wide gap") << qint64 {480} << 997 << 3;
}

// A recording fed as it arrives gives the tones of the whole signal, to the last bit: one at its
// very start, two that touch, and one that is still sounding when the signal ends.
void TestAudioAnalysis::piecesFindTheSameTones()
{
    QFETCH(qint64, minGapFrames);
    QFETCH(int, pieceFrames);
    QFETCH(int, toneCount);
    std::vector<float> samples(20000);
    addTone(samples, 0.0, 960, 13000.0);
    // The first tone's last sample is frame 5959 and the next tone's first is frame 5961, so only
    // the quietest samples of the two fades lie between them.
    addTone(samples, 5000.25, 960, 1000.0);
    addTone(samples, 5960.25, 960, 17305.0);
    // Starts 500 frames before the signal ends but lasts 2000 frames, so it is still sounding at
    // the end; only finish() reports it.
    addTone(samples, 19500.5, 2000, 14012.0);
    quantise(samples);
    const std::vector<DetectedTone> whole = findTones(samples, kRateHz, 960, 1e-3f, minGapFrames);
    QCOMPARE(whole.size(), static_cast<std::size_t>(toneCount));

    ToneFinder finder(kRateHz, 960, 1e-3f, minGapFrames);
    std::vector<DetectedTone> pieces;
    for (std::size_t at = 0; at < samples.size(); at += static_cast<std::size_t>(pieceFrames)) {
        const std::vector<DetectedTone> found = finder.feed(std::span(samples).subspan(
            at, std::min(static_cast<std::size_t>(pieceFrames), samples.size() - at)));
        pieces.insert(pieces.end(), found.begin(), found.end());
    }
    // framesFed counts every sample passed in, across all the pieces.
    QCOMPARE(finder.framesFed(), static_cast<std::int64_t>(samples.size()));
    const std::optional<DetectedTone> last = finder.finish();
    QVERIFY(last);
    pieces.push_back(*last);
    QVERIFY2(pieces == whole,
             qPrintable(QStringLiteral("in pieces: %1\nwhole: %2")
                            .arg(describeTones(pieces), describeTones(whole))));
    // The last tone ends within kTouchingTonesGapFrames of the signal's end, which shows it was
    // cut off there rather than faded out.
    QVERIFY(whole.back().firstFrame >= 19500
            && whole.back().endFrame() + kTouchingTonesGapFrames
                > static_cast<std::int64_t>(samples.size()));
}

void TestAudioAnalysis::dominantFrequency_data()
{
    QTest::addColumn<int>("rateHz");
    QTest::addColumn<int>("frames");
    QTest::addColumn<double>("frequencyHz");
    QTest::addColumn<double>("phase");
    // Plain sines, cut off hard: the analysis cannot count on fades.
    QTest::newRow("1000.37 Hz, 960 frames") << 96000 << 960 << 1000.37 << 0.3;
    QTest::newRow("13156 Hz, 960 frames") << 96000 << 960 << 13156.0 << 1.0;
    QTest::newRow("32767 Hz, 960 frames") << 96000 << 960 << 32767.0 << 2.0;
    // 37 Hz over one second gives whole cycles at the lowest pitch the touching-tone gap is meant
    // for.
    QTest::newRow("37 Hz, 1 s") << 96000 << 96000 << 37.0 << 0.0;
    // 4410 frames is 0.1 s at 44.1 kHz.
    QTest::newRow("18000.5 Hz at 44.1 kHz") << 44100 << 4410 << 18000.5 << 0.7;
}

void TestAudioAnalysis::dominantFrequency()
{
    QFETCH(int, rateHz);
    QFETCH(int, frames);
    QFETCH(double, frequencyHz);
    QFETCH(double, phase);
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double t = static_cast<double>(n) / rateHz;
        // A weaker tone beside it must not pull the estimate.
        samples[n]
            = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * frequencyHz * t + phase)
                                 + 0.05 * std::sin(2.0 * std::numbers::pi * rateHz / 7.0 * t));
    }
    // The weaker tone at rateHz / 7 is about 13714 Hz at 96 kHz, near the 13156 Hz row, with a
    // tenth of its amplitude.
    const double found = dominantFrequencyHz(samples, rateHz);
    // 960 frames last 10 ms, whose reciprocal is 100 Hz; the bound asks for a ten-thousandth of
    // that.
    QVERIFY2(std::abs(found - frequencyHz) < 0.01, qPrintable(QString::number(found, 'f', 4)));
}

void TestAudioAnalysis::energyBelow_data()
{
    QTest::addColumn<double>("lowHz");
    QTest::addColumn<double>("lowPeak");
    QTest::addColumn<double>("cutoffHz");
    QTest::addColumn<double>("expectedDb");
    QTest::addColumn<double>("toleranceDb");
    // A 13 kHz tone (peak 0.5) with a smaller one beside it, both with the same fades.
    QTest::newRow("a hundredth below") << 1000.0 << 0.005 << 5000.0 << -40.0 << 0.01;
    // (0.0005 / 0.5)² = 1e-6, which is -60 dB.
    QTest::newRow("a thousandth below") << 3000.0 << 0.0005 << 5000.0 << -60.0 << 0.01;
    // Both tones lie below a 20 kHz cutoff, so all the energy is below it: 0 dB.
    QTest::newRow("cutoff above both") << 1000.0 << 0.005 << 20000.0 << 0.0 << 1e-6;
    // A 15 kHz cutoff also lies above both tones, whatever their relative strength, so again 0 dB.
    QTest::newRow("all of it below") << 1000.0 << 0.5 << 15000.0 << 0.0 << 1e-6;
}

void TestAudioAnalysis::energyBelow()
{
    QFETCH(double, lowHz);
    QFETCH(double, lowPeak);
    QFETCH(double, cutoffHz);
    QFETCH(double, expectedDb);
    QFETCH(double, toleranceDb);
    std::vector<float> samples(9600);
    // Both tones span frames 480 to 9119 with 1920-frame (20 ms) fades, leaving 480 silent frames
    // at each end.
    addTone(samples, 480, 8640, 13000.0, 0.5, 1920);
    addTone(samples, 480, 8640, lowHz, lowPeak, 1920);

    // The rows expect the energy below the cutoff relative to the whole signal's energy, in
    // decibels.
    const double found = energyBelowDb(samples, kRateHz, cutoffHz);
    QVERIFY2(std::abs(found - expectedDb) <= toleranceDb,
             qPrintable(QString::number(found, 'f', 4)));
}

QTEST_APPLESS_MAIN(TestAudioAnalysis)
#include "tst_audioanalysis.moc"
