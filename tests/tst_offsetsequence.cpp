/*
 * Checks that the offset sequence gives a fixed run of offsets from its start state, that its
 * 32-bit state wraps on overflow, and that ToneEngine builds each tone from its settings and the
 * next offset. It also checks that the engine can set the sequence back to a state read earlier.
 */
#include "tone/OffsetSequence.h"
#include "tone/ToneEngine.h"

#include <QTest>

#include <limits>
#include <vector>

using namespace quenvo;

class TestOffsetSequence : public QObject
{
    Q_OBJECT

private slots:
    void firstOffsetsAfterStartUp()
    {
        OffsetSequence sequence;
        QList<std::uint32_t> offsets;
        for (int i = 0; i < 8; ++i)
            offsets << sequence.NextOffset(5000);
        QCOMPARE(offsets, (QList<std::uint32_t> {0, 156, 4305, 1012, 1364, 3358, 1593, 808}));
    }

    void stateWrapsAt32Bits()
    {
        OffsetSequence sequence;
        // With every bit set, the step's multiply overflows, so the expected values only hold if
        // the arithmetic wraps modulo 2^32.
        sequence.RandomState = 0xFFFF'FFFFu;
        // (2^32 - 1) * 134775813 + 1 = -134775812 mod 2^32
        QCOMPARE(sequence.NextOffset(0xFFFF'FFFFu), std::uint32_t(0xF7F7'7BFBu));
        QCOMPARE(sequence.RandomState, std::uint32_t(0xF7F7'7BFCu));
    }

    // The engine's tones carry base + offset with 32-bit wrap-around, the tone length as set,
    // and the start they were asked for.
    void tonesFollowSettingsAndSequence()
    {
        ToneEngine engine;
        engine.setBaseFrequencyHz(13000);
        engine.setToneLengthMs(10);
        const SteadyTime start = SteadyTime {} + std::chrono::seconds(7);
        std::vector<ScheduledTone> tones;
        for (int i = 0; i < 4; ++i)
            tones.push_back(engine.nextTone(start));
        // The fifth offset is 1364, as in the first test: 2147483647 + 1364 is 2^31 + 1363, which
        // wraps to INT32_MIN + 1363.
        engine.setBaseFrequencyHz(2'147'483'647);
        tones.push_back(engine.nextTone(start));

        // Each value is 13000 plus one of the first four offsets for bound 5000, for example 13000
        // + 156 = 13156.
        const int expected[] = {13000, 13156, 17305, 14012};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(tones[i], (ScheduledTone {start, expected[i], 10}));
        QCOMPARE(tones[4].frequencyHz, std::numeric_limits<std::int32_t>::min() + 1363);
    }

    // A tone given back leaves the sequence where it stood before that tone.
    void offsetsRewind()
    {
        ToneEngine engine;
        engine.nextTone({});
        // The state read between the first and second tone is the one the second tone was drawn
        // from, so rewinding to it must repeat that tone.
        const std::uint32_t before = engine.offsetState();
        const ScheduledTone second = engine.nextTone({});
        engine.nextTone({});
        engine.rewindOffsets(before);
        QCOMPARE(engine.nextTone({}), second);
    }
};

QTEST_APPLESS_MAIN(TestOffsetSequence)
#include "tst_offsetsequence.moc"
