#include "testsupport/TickedPlayback.h"
#include "testsupport/Tolerances.h"
#include "testsupport/ToneFinder.h"

#include <QTest>

#include <chrono>
#include <cmath>
#include <vector>

using quenvo::ScheduledTone;
using quenvo::analysis::DetectedTone;
using quenvo::testing::kSpacingToleranceFrames;

// The first four tones of a lit coil, played through the sound server's protocol into the test
// sound server and recorded from its null sink: what a listener would hear, to the sample. Placed
// by the recording's own sample positions, so the sound path's delay does not matter, only its
// rhythm.
class TestSoundOutputE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void streamRanCleanly();
    void everyTonePlayedIsHeard();
    void tone_data();
    void tone();
    void onsetSpacing_data();
    void onsetSpacing();

private:
    static constexpr int kToneCount = 4;
    static constexpr int kRateHz = 96000;
    static constexpr std::int64_t kToneFrames = 960; // 10 ms
    static constexpr std::int64_t kIntervalFrames = 28800; // 300 ms
    // The raised-cosine fades start and end below the detection threshold for a few samples.
    static constexpr std::int64_t kThresholdTrimFrames = 32;

    QString describe() const;

    // One playback shared by all checks: it takes seconds of real time.
    quenvo::PulseToneSink::Status m_status;
    std::int64_t m_kept = 0; // handed to the sink and not withdrawn
    std::vector<ScheduledTone> m_handed;
    std::vector<DetectedTone> m_heard;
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
    quenvo::testing::TickedPlayback playback(
        {.toneCount = kToneCount,
         .settings = {.intervalMs = 300, .toneLengthMs = 10, .baseFrequencyHz = 13000}});
    connect(&playback, &quenvo::testing::TickedPlayback::toneHanded, this,
            [this](const ScheduledTone &tone) { m_handed.push_back(tone); });
    connect(&playback, &quenvo::testing::TickedPlayback::toneHeard, this,
            [this](const DetectedTone &tone) { m_heard.push_back(tone); });
    const QString error = playback.run();
    m_status = playback.status();
    m_kept = playback.tonesKept();
    QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("%1; %2").arg(error, describe())));
}

QString TestSoundOutputE2e::describe() const
{
    return QStringLiteral("%1 tones handed to the sink, %2 not withdrawn, %3 scheduled by the "
                          "stream; %4")
        .arg(m_handed.size())
        .arg(m_kept)
        .arg(m_status.tonesScheduled)
        .arg(quenvo::analysis::describeTones(m_heard));
}

void TestSoundOutputE2e::streamRanCleanly()
{
    QVERIFY(!m_status.streaming); // corked once the coil went out
    QCOMPARE(m_status.sampleRateHz, kRateHz);
    QCOMPARE(m_status.underflows, std::uint64_t {0});
    QCOMPARE(m_status.lateTones, std::uint64_t {0});
    QCOMPARE(m_status.tonesHeard, std::uint64_t(kToneCount));
}

// Each tone the coil kept is heard once, whole; nothing else is: not the tones handed over ahead
// and withdrawn as the coil went out.
void TestSoundOutputE2e::everyTonePlayedIsHeard()
{
    QVERIFY2(m_kept == kToneCount, qPrintable(describe()));
    QVERIFY2(m_heard.size() == static_cast<std::size_t>(m_kept), qPrintable(describe()));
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
    if (static_cast<std::size_t>(index) >= m_heard.size())
        QFAIL(qPrintable(QStringLiteral("not recorded; %1").arg(describe())));
    const DetectedTone &found = m_heard[static_cast<std::size_t>(index)];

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

// The interval, to the sample: the spacing of the tones' starts on the coil's time line, as heard.
void TestSoundOutputE2e::onsetSpacing()
{
    QFETCH(int, later);
    const auto index = static_cast<std::size_t>(later);
    if (index >= m_heard.size() || index >= m_handed.size())
        QFAIL(qPrintable(QStringLiteral("not recorded; %1").arg(describe())));
    const auto timeLineFrames
        = std::chrono::duration<double>(m_handed[index].start - m_handed[index - 1].start).count()
        * kRateHz;
    const double heardFrames = m_heard[index].onsetFrame - m_heard[index - 1].onsetFrame;
    QVERIFY2(std::abs(timeLineFrames - kIntervalFrames) <= kSpacingToleranceFrames
                 && std::abs(heardFrames - kIntervalFrames) <= kSpacingToleranceFrames,
             qPrintable(QStringLiteral("%1 frames apart on the time line, %2 heard; %3")
                            .arg(timeLineFrames, 0, 'f', 3)
                            .arg(heardFrames, 0, 'f', 3)
                            .arg(describe())));
}

QTEST_GUILESS_MAIN(TestSoundOutputE2e)
#include "tst_soundoutput_e2e.moc"
