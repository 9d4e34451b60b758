#include "testsupport/RecordingContinuity.h"

#include <QTest>

#include <algorithm>
#include <chrono>

using quenvo::analysis::RecordingContinuity;
using namespace std::chrono_literals;

namespace {

constexpr int kRateHz = 96000;
constexpr std::int64_t kBlockFrames = 480; // 5 ms
constexpr double kBlockMs = 5.0;
constexpr double kRecordingMs = 4000.0;
constexpr auto kTolerance = 10ms;
constexpr auto kSettle = 200ms;

// Blocks the server never sends, from the one produced at `atMs` on.
struct Loss
{
    double atMs = 0.0;
    double lostMs = 0.0;
};

// A reader that takes no block from `atMs` until `forMs` later, then all of them at once.
struct Stall
{
    double atMs = 0.0;
    double forMs = 0.0;
};

// A recording as it reaches its reader, made of blocks of 5 ms: each block arrives when its last
// sample has been produced, plus its lateness (taken from `lateMs` in turn), and never before the
// block before it.
class Recording
{
public:
    Recording(QList<double> lateMs, QList<Stall> stalls, QList<Loss> losses)
        : m_lateMs(std::move(lateMs)), m_stalls(std::move(stalls)), m_losses(std::move(losses))
    { }

    // Feeds the blocks produced in [fromMs, toMs).
    void play(RecordingContinuity &continuity, double fromMs, double toMs)
    {
        for (double producedMs = fromMs; producedMs < toMs; producedMs += kBlockMs, ++m_block) {
            if (std::ranges::any_of(m_losses, [producedMs](const Loss &loss) {
                    return producedMs >= loss.atMs && producedMs < loss.atMs + loss.lostMs;
                }))
                continue;
            double arrivalMs = producedMs + kBlockMs
                + m_lateMs[static_cast<qsizetype>(m_block % m_lateMs.size())];
            for (const Stall &stall : m_stalls) {
                if (arrivalMs >= stall.atMs && arrivalMs < stall.atMs + stall.forMs)
                    arrivalMs = stall.atMs + stall.forMs;
            }
            m_lastArrivalMs = std::max(m_lastArrivalMs, arrivalMs);
            m_frames += kBlockFrames;
            continuity.note(m_frames,
                            kStart
                                + std::chrono::round<std::chrono::nanoseconds>(
                                    std::chrono::duration<double, std::milli>(m_lastArrivalMs)));
        }
    }

private:
    static constexpr std::chrono::steady_clock::time_point kStart {1h};
    QList<double> m_lateMs;
    QList<Stall> m_stalls;
    QList<Loss> m_losses;
    qsizetype m_block = 0;
    std::int64_t m_frames = 0;
    double m_lastArrivalMs = 0.0;
};

} // namespace

Q_DECLARE_METATYPE(Loss)
Q_DECLARE_METATYPE(Stall)

// Samples lost on the way from the sound server are told from when the recording's blocks arrive,
// and blocks that come late, or in a burst after the reader was busy, are not taken for a loss.
class TestRecordingContinuity : public QObject
{
    Q_OBJECT

private slots:
    void lossesTold_data()
    {
        QTest::addColumn<QList<double>>("lateMs");
        QTest::addColumn<QList<Stall>>("stalls");
        QTest::addColumn<QList<Loss>>("losses");
        QTest::addColumn<QString>("told");
        const QList<double> uneven {0, 7, 19, 3, 12};
        QTest::newRow("on time") << QList<double> {0} << QList<Stall> {} << QList<Loss> {}
                                 << QString();
        QTest::newRow("late by up to 19 ms, unevenly")
            << uneven << QList<Stall> {} << QList<Loss> {} << QString();
        QTest::newRow("always late by 30 ms or more")
            << QList<double> {30, 38, 34} << QList<Stall> {} << QList<Loss> {} << QString();
        QTest::newRow("the reader stalled for half a second, then caught up")
            << QList<double> {0} << QList<Stall> {{1000, 500}} << QList<Loss> {} << QString();
        QTest::newRow("the first blocks in a burst")
            << QList<double> {0} << QList<Stall> {{0, 300}} << QList<Loss> {} << QString();
        QTest::newRow("a block lost: within the tolerance")
            << QList<double> {0} << QList<Stall> {} << QList<Loss> {{2000, 5}} << QString();
        QTest::newRow("40 ms lost")
            << QList<double> {0} << QList<Stall> {} << QList<Loss> {{2000, 40}}
            << QStringLiteral("the recording lost 40 ms at 2.000 s");
        // The last blocks before the loss that came 7 ms late, the least of this row once each
        // block comes no earlier than the one before it, end at 1.985 s.
        QTest::newRow("40 ms lost while blocks come late: told from the last at their pace")
            << uneven << QList<Stall> {} << QList<Loss> {{2000, 40}}
            << QStringLiteral("the recording lost 40 ms at 1.985 s");
        QTest::newRow("lost, then the reader stalled")
            << QList<double> {0} << QList<Stall> {{2000, 500}} << QList<Loss> {{1000, 40}}
            << QStringLiteral("the recording lost 40 ms at 1.000 s");
        QTest::newRow("lost twice")
            << QList<double> {0} << QList<Stall> {} << QList<Loss> {{1000, 40}, {3000, 60}}
            << QStringLiteral("the recording lost 40 ms at 1.000 s; the recording lost 60 ms at "
                              "2.960 s");
    }

    void lossesTold()
    {
        QFETCH(QList<double>, lateMs);
        QFETCH(QList<Stall>, stalls);
        QFETCH(QList<Loss>, losses);
        QFETCH(QString, told);
        RecordingContinuity continuity(kRateHz, kTolerance, kSettle);
        Recording(lateMs, stalls, losses).play(continuity, 0.0, kRecordingMs);
        QCOMPARE(continuity.describe(), told);
    }

    // A loss shows only once the recording has gone on long enough for the blocks after it to
    // have caught up: before that, a block that is merely late looks the same.
    void lossToldOnceSettled()
    {
        RecordingContinuity continuity(kRateHz, kTolerance, kSettle);
        Recording recording({0}, {}, {{1000, 40}});
        recording.play(continuity, 0.0, 1000.0 + 40.0 + 150.0);
        QCOMPARE(continuity.describe(), QString());
        recording.play(continuity, 1000.0 + 40.0 + 150.0, 2000.0);
        QCOMPARE(continuity.describe(), QStringLiteral("the recording lost 40 ms at 1.000 s"));
    }
};

QTEST_APPLESS_MAIN(TestRecordingContinuity)
#include "tst_recordingcontinuity.moc"
