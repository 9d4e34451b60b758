#include "platform/StreamWatch.h"

#include <QTest>

using namespace quenvo;
using namespace std::chrono_literals;

namespace {

// One look at the stream: when, what it had rendered by then, whether it had stopped.
struct Look
{
    int atMs = 0;
    int renderedFrames = 0;
    bool stopped = false;
};

} // namespace

Q_DECLARE_METATYPE(Look)
Q_DECLARE_METATYPE(StreamWatch::Health)

class TestStreamWatch : public QObject
{
    Q_OBJECT

private slots:
    // Times count from the stream's opening; the limit is a second without progress.
    void healthFromWhatTheStreamReports_data()
    {
        QTest::addColumn<QList<Look>>("looks");
        QTest::addColumn<StreamWatch::Health>("expected");
        using H = StreamWatch::Health;
        QTest::newRow("first callback awaited within the limit")
            << QList<Look> {{1000, 0, false}} << H::Playing;
        QTest::newRow("no callback a second after opening")
            << QList<Look> {{1001, 0, false}} << H::Stalled;
        QTest::newRow("progress between looks")
            << QList<Look> {{900, 4096, false}, {1800, 8192, false}, {2700, 12288, false}}
            << H::Playing;
        QTest::newRow("progress seen long ago, none since")
            << QList<Look> {{500, 4096, false}, {1400, 4096, false}, {1501, 4096, false}}
            << H::Stalled;
        // Looks far apart cannot tell when the frames came: progress since the last look counts.
        QTest::newRow("looks five seconds apart, progress between")
            << QList<Look> {{5000, 480000, false}, {10000, 960000, false}} << H::Playing;
        QTest::newRow("a short stall that recovers")
            << QList<Look> {{100, 4096, false}, {700, 4096, false}, {1050, 8192, false}}
            << H::Playing;
        // A suspended sink or a stopped server holds the callback; it runs again as they resume.
        QTest::newRow("a three-second stall that resumes") << QList<Look> {{100, 4096, false},
                                                                           {2000, 4096, false},
                                                                           {3100, 4096, false},
                                                                           {3300, 8192, false}}
                                                           << H::Playing;
        QTest::newRow("stopped by itself") << QList<Look> {{50, 4096, true}} << H::Lost;
        QTest::newRow("stopped while stalled")
            << QList<Look> {{100, 4096, false}, {3000, 4096, true}} << H::Lost;
    }

    void healthFromWhatTheStreamReports()
    {
        QFETCH(QList<Look>, looks);
        QFETCH(StreamWatch::Health, expected);
        const SteadyTime opened = SteadyTime {} + 1h;
        StreamWatch watch(opened);
        StreamWatch::Health health = StreamWatch::Health::Playing;
        for (const Look &look : looks)
            health = watch.look(opened + std::chrono::milliseconds(look.atMs),
                                static_cast<std::uint64_t>(look.renderedFrames), look.stopped);
        QCOMPARE(health, expected);
    }
};

QTEST_APPLESS_MAIN(TestStreamWatch)
#include "tst_streamwatch.moc"
