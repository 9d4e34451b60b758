/*
 * Checks the tone engine's pseudo-random frequency offsets and the tones it hands to a recording
 * sink. NextOffset advances RandomState and returns an offset, which stays below the bound given
 * in every case checked here. SoundNextTone adds such an offset to BaseFrequency and passes the
 * tone to the sink.
 */
#include "testsupport/RecordingToneSink.h"
#include "tone/ToneEngine.h"

#include <QTest>

#include <limits>
#include <vector>

using namespace quenvo;
using namespace quenvo::testing;

class TestToneEngine : public QObject
{
    Q_OBJECT

private slots:
    void firstOffsetsAfterStartUp()
    {
        RecordingToneSink output;
        ToneEngine engine(output);
        QList<std::uint32_t> offsets;
        for (int i = 0; i < 8; ++i)
            offsets << engine.NextOffset(5000);
        // The sequence is fixed from construction, so these eight values pin both the starting
        // state and each step.
        QCOMPARE(offsets, (QList<std::uint32_t> {0, 156, 4305, 1012, 1364, 3358, 1593, 808}));
    }

    void stateWrapsAt32Bits()
    {
        RecordingToneSink output;
        ToneEngine engine(output);
        engine.RandomState = 0xFFFF'FFFFu;
        // (2^32 - 1) * 134775813 + 1 = -134775812 mod 2^32
        QCOMPARE(engine.NextOffset(0xFFFF'FFFFu), std::uint32_t(0xF7F7'7BFBu));
        // The new state is one more than the offset returned from it here.
        QCOMPARE(engine.RandomState, std::uint32_t(0xF7F7'7BFCu));
    }

    // Each tone handed to the output carries base + offset with 32-bit wrap-around, the tone
    // length as set, and the start it was asked for.
    void soundNextToneFollowsSettingsAndSequence()
    {
        RecordingToneSink output;
        ToneEngine engine(output);
        engine.BaseFrequency = 13000;
        engine.ToneLength = 10;
        const SteadyTime start = SteadyTime {} + std::chrono::seconds(7);
        for (int i = 0; i < 4; ++i)
            engine.SoundNextTone(start);
        engine.BaseFrequency = 2'147'483'647;
        const ScheduledTone wrapped = engine.SoundNextTone(start);

        // 13000 plus the first four offsets from firstOffsetsAfterStartUp.
        const int expected[] = {13000, 13156, 17305, 14012};
        QCOMPARE(output.tones.size(), std::size_t(5));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(output.tones[i], (ScheduledTone {start, expected[i], 10}));
        // The fifth offset is 1364, and 2147483647 + 1364 wraps to INT32_MIN + 1363.
        QCOMPARE(wrapped.frequencyHz, std::numeric_limits<std::int32_t>::min() + 1363);
        // The tone returned is the one handed to the sink.
        QCOMPARE(output.tones[4], wrapped);
    }
};

QTEST_APPLESS_MAIN(TestToneEngine)
#include "tst_toneengine.moc"
