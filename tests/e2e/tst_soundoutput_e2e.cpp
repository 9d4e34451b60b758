#include "AudioAnalysis.h"
#include "TickedPlayback.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace std::chrono_literals;
using quenvo::analysis::DetectedTone;

// The first four tones of a lit window, played through PortAudio into the test sound server and
// recorded from its null sink: what a listener would hear, to the sample.
class TestSoundOutputE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void streamRanCleanly();
    void fourTonesRecorded();
    void tone_data();
    void tone();
    void onsetSpacing_data();
    void onsetSpacing();

private:
    static constexpr int kRateHz = 96000;
    static constexpr std::int64_t kToneFrames = 960; // 10 ms
    static constexpr std::int64_t kIntervalFrames = 28800; // 300 ms
    // The raised-cosine fades start and end below the detection threshold for a few samples.
    static constexpr std::int64_t kThresholdTrimFrames = 32;

    QString describeTones() const;

    // One playback shared by all checks: it takes seconds of real time.
    quenvo::testing::PlaybackResult m_run;
    std::vector<DetectedTone> m_tones;
};

void TestSoundOutputE2e::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        if (qEnvironmentVariable("QUENVO_REQUIRE_SOUND") == QLatin1String("1"))
            QFAIL("QUENVO_REQUIRE_SOUND=1 but PULSE_SERVER is not set: run the tests under "
                  "scripts/with-test-services");
        QSKIP("No test sound server (PULSE_SERVER is not set): run under "
              "scripts/with-test-services, or set QUENVO_REQUIRE_SOUND=1 to make this a failure");
    }
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    m_run = quenvo::testing::playAndRecord(
        {.toneCount = 4, .interval = 300ms, .toneLengthMs = 10, .baseFrequencyHz = 13000},
        directory.filePath(QStringLiteral("nul-monitor.wav")));
    QVERIFY2(m_run.error.isEmpty(), qPrintable(m_run.error));
    QCOMPARE(m_run.recording.sampleRateHz, kRateHz);
    m_tones = quenvo::analysis::findTones(m_run.recording.samples, m_run.recording.sampleRateHz,
                                          kToneFrames);
}

QString TestSoundOutputE2e::describeTones() const
{
    QStringList lines;
    for (const DetectedTone &tone : m_tones)
        lines << QStringLiteral("frame %1 +%2, onset %3, %4 Hz, peak %5")
                     .arg(tone.firstFrame)
                     .arg(tone.lengthFrames)
                     .arg(tone.onsetFrame, 0, 'f', 3)
                     .arg(tone.frequencyHz, 0, 'f', 2)
                     .arg(tone.peak, 0, 'f', 3);
    QStringList lateness;
    for (const std::chrono::nanoseconds late : m_run.tickLateness)
        lateness << QString::number(late.count() / 1e6, 'f', 1);
    return QStringLiteral("tones found:\n  %1\nticks delivered late by (ms): %2")
        .arg(lines.join(QStringLiteral("\n  ")), lateness.join(QStringLiteral(", ")));
}

void TestSoundOutputE2e::streamRanCleanly()
{
    const quenvo::PortAudioToneOutput::Status &status = m_run.status;
    QVERIFY(!status.streaming); // closed after release(), its last counters kept
    QCOMPARE(status.sampleRateHz, kRateHz);
    QCOMPARE(status.counters.tonesScheduled, std::uint64_t {4});
    QCOMPARE(status.counters.underflows, std::uint64_t {0});
    QCOMPARE(status.counters.lateTones, std::uint64_t {0});
}

void TestSoundOutputE2e::fourTonesRecorded()
{
    QVERIFY2(m_run.recordedAll, qPrintable(describeTones()));
    QVERIFY2(m_tones.size() == 4, qPrintable(describeTones()));
}

void TestSoundOutputE2e::tone_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("frequencyHz");
    // The base frequency plus the first offsets of the sequence.
    QTest::newRow("1st, offset 0") << 0 << 13000.0;
    QTest::newRow("2nd, offset 156") << 1 << 13156.0;
    QTest::newRow("3rd, offset 4305") << 2 << 17305.0;
    QTest::newRow("4th, offset 1012") << 3 << 14012.0;
}

void TestSoundOutputE2e::tone()
{
    QFETCH(int, index);
    QFETCH(double, frequencyHz);
    if (static_cast<std::size_t>(index) >= m_tones.size())
        QFAIL(qPrintable(QStringLiteral("not recorded; %1").arg(describeTones())));
    const DetectedTone &found = m_tones[static_cast<std::size_t>(index)];

    QVERIFY2(std::abs(found.frequencyHz - frequencyHz) <= 2.0,
             qPrintable(QStringLiteral("%1 Hz").arg(found.frequencyHz, 0, 'f', 2)));
    QVERIFY2(found.lengthFrames <= kToneFrames
                 && found.lengthFrames >= kToneFrames - kThresholdTrimFrames,
             qPrintable(QStringLiteral("%1 frames").arg(found.lengthFrames)));
    // At the level it was rendered: nothing on the way changed the volume.
    QVERIFY2(std::abs(found.peak - 0.5) <= 0.01,
             qPrintable(QStringLiteral("peak %1").arg(found.peak, 0, 'f', 4)));
}

void TestSoundOutputE2e::onsetSpacing_data()
{
    QTest::addColumn<int>("later");
    QTest::newRow("1st to 2nd") << 1;
    QTest::newRow("2nd to 3rd") << 2;
    QTest::newRow("3rd to 4th") << 3;
}

void TestSoundOutputE2e::onsetSpacing()
{
    QFETCH(int, later);
    if (static_cast<std::size_t>(later) >= m_tones.size())
        QFAIL(qPrintable(QStringLiteral("not recorded; %1").arg(describeTones())));
    const double spacing = m_tones[static_cast<std::size_t>(later)].onsetFrame
        - m_tones[static_cast<std::size_t>(later - 1)].onsetFrame;
    QVERIFY2(
        std::abs(spacing - kIntervalFrames) <= 1.0,
        qPrintable(
            QStringLiteral("%1 frames apart; %2").arg(spacing, 0, 'f', 3).arg(describeTones())));
}

QTEST_GUILESS_MAIN(TestSoundOutputE2e)
#include "tst_soundoutput_e2e.moc"
