#include "testsupport/AudioAnalysis.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>
#include <numbers>
#include <optional>

using namespace quenvo::analysis;

namespace {

constexpr int kRateHz = 96000;

// A shaped tone as a device plays it: raised-cosine fades, placed at a time that need not fall on a
// sample (onset in frames), added to what is already there.
void addTone(std::vector<float> &out, double onset, int lengthFrames, double frequencyHz,
             double peak = 0.5, int rampFrames = 192, int rateHz = kRateHz)
{
    for (auto n = static_cast<std::size_t>(std::max(0.0, std::floor(onset))); n < out.size(); ++n) {
        const double t = static_cast<double>(n) - onset;
        if (t < 0.0)
            continue;
        if (t > lengthFrames - 1)
            break;
        const double fromEdge = std::min(t, lengthFrames - 1 - t);
        double gain = peak;
        if (fromEdge < rampFrames)
            gain *= 0.5 - 0.5 * std::cos(std::numbers::pi * fromEdge / rampFrames);
        out[n] += static_cast<float>(gain
                                     * std::sin(2.0 * std::numbers::pi * frequencyHz * t / rateHz));
    }
}

// As recorded: 16-bit samples.
void quantise(std::vector<float> &samples)
{
    for (float &x : samples)
        x = std::round(x * 32768.0f) / 32768.0f;
}

QByteArray littleEndian(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

struct WavLayout
{
    int channels = 1;
    int bitsPerSample = 16;
    quint16 formatTag = 1;
    bool extensible = false;
    bool oddChunkFirst = false; // an odd-sized chunk, padded, before the format
    std::optional<quint32> dataSize
        = std::nullopt; // what the header claims; the real size if empty
};

QByteArray wavFile(const QList<qint16> &interleaved, const WavLayout &layout, int rateHz = kRateHz)
{
    const int blockAlign = layout.channels * layout.bitsPerSample / 8;
    QByteArray format = littleEndian(layout.extensible ? 0xfffe : layout.formatTag, 2)
        + littleEndian(layout.channels, 2) + littleEndian(rateHz, 4)
        + littleEndian(rateHz * blockAlign, 4) + littleEndian(blockAlign, 2)
        + littleEndian(layout.bitsPerSample, 2);
    if (layout.extensible) {
        format += littleEndian(22, 2) + littleEndian(layout.bitsPerSample, 2) + littleEndian(0, 4)
            + littleEndian(layout.formatTag, 2)
            + QByteArray::fromHex("000000001000800000aa00389b71");
    }
    QByteArray data;
    for (const qint16 sample : interleaved)
        data += littleEndian(static_cast<quint16>(sample), 2);

    QByteArray body = "WAVE";
    if (layout.oddChunkFirst)
        body += "LIST" + littleEndian(3, 4) + "abc" + QByteArray(1, '\0');
    body += "fmt " + littleEndian(static_cast<quint32>(format.size()), 4) + format;
    body += "data" + littleEndian(layout.dataSize.value_or(static_cast<quint32>(data.size())), 4)
        + data;
    return "RIFF" + littleEndian(static_cast<quint32>(body.size()), 4) + body;
}

QString writeFile(const QTemporaryDir &directory, const QByteArray &bytes)
{
    const QString path = directory.filePath(QStringLiteral("sound.wav"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace

Q_DECLARE_METATYPE(WavLayout)

class TestAudioAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void readWavTakesPcm_data();
    void readWavTakesPcm();
    void readWavRejects_data();
    void readWavRejects();
    void onsetAndFrequencyOfShapedTones_data();
    void onsetAndFrequencyOfShapedTones();
    void gapsSeparateTones_data();
    void gapsSeparateTones();
    void dominantFrequency_data();
    void dominantFrequency();
    void energyBelow_data();
    void energyBelow();
};

void TestAudioAnalysis::readWavTakesPcm_data()
{
    QTest::addColumn<QList<qint16>>("interleaved");
    QTest::addColumn<WavLayout>("layout");
    QTest::addColumn<QList<float>>("expected");

    const QList<qint16> mono {0, 16384, -32768, 32767, -1};
    const QList<float> scaled {0.0f, 0.5f, -1.0f, 32767.0f / 32768.0f, -1.0f / 32768.0f};
    QTest::newRow("mono") << mono << WavLayout {} << scaled;
    QTest::newRow("stereo, first channel")
        << QList<qint16> {0, 7, 16384, 7, -32768, 7, 32767, 7, -1, 7} << WavLayout {.channels = 2}
        << scaled;
    QTest::newRow("extensible header") << mono << WavLayout {.extensible = true} << scaled;
    QTest::newRow("odd chunk before the format")
        << mono << WavLayout {.oddChunkFirst = true} << scaled;
    // A recorder stopped before it could write the sizes.
    QTest::newRow("data size left at 0") << mono << WavLayout {.dataSize = 0} << scaled;
    QTest::newRow("data size past the end") << mono << WavLayout {.dataSize = 0xffffffff} << scaled;
    QTest::newRow("data size shorter than the file")
        << mono << WavLayout {.dataSize = 4} << QList<float> {0.0f, 0.5f};
}

void TestAudioAnalysis::readWavTakesPcm()
{
    QFETCH(QList<qint16>, interleaved);
    QFETCH(WavLayout, layout);
    QFETCH(QList<float>, expected);
    QTemporaryDir directory;
    const QString path = writeFile(directory, wavFile(interleaved, layout, 44100));
    QVERIFY(!path.isEmpty());

    const std::optional<Recording> recording = readWav(path);
    QVERIFY(recording);
    QCOMPARE(recording->sampleRateHz, 44100);
    QCOMPARE(QList<float>(recording->samples.begin(), recording->samples.end()), expected);
}

void TestAudioAnalysis::readWavRejects_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QList<qint16> samples {1, 2, 3, 4};
    QTest::newRow("8-bit") << wavFile(samples, {.bitsPerSample = 8});
    QTest::newRow("24-bit") << wavFile(samples, {.bitsPerSample = 24});
    QTest::newRow("float") << wavFile(samples, {.bitsPerSample = 32, .formatTag = 3});
    QTest::newRow("extensible float") << wavFile(samples, {.formatTag = 3, .extensible = true});
    QTest::newRow("not RIFF") << QByteArray("RIFX").append(wavFile(samples, {}).mid(4));
    QTest::newRow("no data chunk") << wavFile(samples, {}).left(36);
    QTest::newRow("empty file") << QByteArray();
}

void TestAudioAnalysis::readWavRejects()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir directory;
    const QString path = writeFile(directory, bytes);
    QVERIFY(!path.isEmpty());
    QVERIFY(!readWav(path));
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
    QTest::newRow("32767 Hz, 406 ms, 0.9 late") << 32767.0 << 38976 << 0.9;
}

// Onsets agree between tones of any pitch, to well under a sample, in 16-bit recordings.
void TestAudioAnalysis::onsetAndFrequencyOfShapedTones()
{
    QFETCH(double, frequencyHz);
    QFETCH(int, lengthFrames);
    QFETCH(double, fraction);
    const std::array<double, 2> onsets {1000.0 + fraction,
                                        1000.0 + lengthFrames + 28800 + fraction};
    std::vector<float> samples(static_cast<std::size_t>(onsets.back()) + lengthFrames + 1000);
    for (const double onset : onsets)
        addTone(samples, onset, lengthFrames, frequencyHz);
    quantise(samples);

    const std::vector<DetectedTone> tones = findTones(samples, kRateHz, lengthFrames);
    QCOMPARE(tones.size(), onsets.size());
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        QVERIFY2(std::abs(tones[i].onsetFrame - onsets[i]) < 0.02,
                 qPrintable(QString::number(tones[i].onsetFrame - onsets[i], 'f', 4)));
        QVERIFY2(std::abs(tones[i].frequencyHz - frequencyHz) < 0.01,
                 qPrintable(QString::number(tones[i].frequencyHz, 'f', 4)));
        QVERIFY(std::abs(tones[i].peak - 0.5) < 1e-3);
        // Only the fades' quietest samples fall under the threshold.
        QVERIFY(tones[i].firstFrame >= onsets[i]);
        QVERIFY(tones[i].firstFrame < onsets[i] + 16);
        QVERIFY(tones[i].lengthFrames <= lengthFrames);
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
    QTest::newRow("gap one short") << 479 << QList<qint64> {50} << QList<qint64> {679};
}

void TestAudioAnalysis::gapsSeparateTones()
{
    QFETCH(int, gapFrames);
    QFETCH(QList<qint64>, firstFrames);
    QFETCH(QList<qint64>, lengths);
    std::vector<float> samples(2000, 1e-3f); // at the threshold is not above it
    std::fill_n(samples.begin() + 50, 100, 0.25f);
    std::fill_n(samples.begin() + 150 + gapFrames, 100, -0.25f);

    const std::vector<DetectedTone> tones = findTones(samples, kRateHz, 100);
    QCOMPARE(static_cast<qsizetype>(tones.size()), firstFrames.size());
    for (std::size_t i = 0; i < tones.size(); ++i) {
        QCOMPARE(tones[i].firstFrame, firstFrames[static_cast<qsizetype>(i)]);
        QCOMPARE(tones[i].lengthFrames, lengths[static_cast<qsizetype>(i)]);
        QCOMPARE(tones[i].peak, 0.25);
    }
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
    QTest::newRow("37 Hz, 1 s") << 96000 << 96000 << 37.0 << 0.0;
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
    const double found = dominantFrequencyHz(samples, rateHz);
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
    QTest::newRow("a thousandth below") << 3000.0 << 0.0005 << 5000.0 << -60.0 << 0.01;
    QTest::newRow("cutoff above both") << 1000.0 << 0.005 << 20000.0 << 0.0 << 1e-6;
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
    addTone(samples, 480, 8640, 13000.0, 0.5, 1920);
    addTone(samples, 480, 8640, lowHz, lowPeak, 1920);

    const double found = energyBelowDb(samples, kRateHz, cutoffHz);
    QVERIFY2(std::abs(found - expectedDb) <= toleranceDb,
             qPrintable(QString::number(found, 'f', 4)));
}

QTEST_APPLESS_MAIN(TestAudioAnalysis)
#include "tst_audioanalysis.moc"
