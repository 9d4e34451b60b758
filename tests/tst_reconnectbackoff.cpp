#include "platform/ReconnectBackoff.h"

#include <QTest>

using namespace quenvo;
using namespace std::chrono_literals;

class TestReconnectBackoff : public QObject
{
    Q_OBJECT

private slots:
    // Tries come soon after a loss, then less often, but never more than a second apart however
    // long the sound server stays away; a stream that plays starts the count afresh.
    void triesSoonThenEverySecond()
    {
        ReconnectBackoff backoff;
        QList<std::chrono::milliseconds> delays;
        for (int i = 0; i < 6; ++i)
            delays << backoff.nextDelay();
        QCOMPARE(delays, (QList<std::chrono::milliseconds> {250ms, 500ms, 1s, 1s, 1s, 1s}));
        backoff.reset();
        QCOMPARE(backoff.nextDelay(), 250ms);
        QCOMPARE(backoff.nextDelay(), 500ms);
    }
};

QTEST_APPLESS_MAIN(TestReconnectBackoff)
#include "tst_reconnectbackoff.moc"
