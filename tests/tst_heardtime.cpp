#include "tone/HeardTime.h"

#include <QTest>

using namespace quenvo;

namespace {

constexpr int kRateHz = 96000;
constexpr std::int64_t kPeriodFrames = 8192; // 85.3 ms
constexpr std::int64_t kMs = 1'000'000;

// One callback: when it arrived, in ms from the first, and whether it reported an underflow.
// Callbacks render kPeriodFrames each, in order.
struct Callback
{
    double atMs = 0.0;
    bool underflowed = false;
};

} // namespace

Q_DECLARE_METATYPE(Callback)

class TestHeardTime : public QObject
{
    Q_OBJECT

private slots:
    // Where frame 0 is heard, in ms from the first callback, after the callbacks of a stream as
    // the sound servers send them (measured: a device starts once it holds two callbacks' frames,
    // and after an underflow plays on from the first callback that reports it).
    void timeLineFromTheCallbacks_data()
    {
        QTest::addColumn<QList<Callback>>("callbacks");
        QTest::addColumn<double>("frameZeroMs");
        const double period = kPeriodFrames * 1000.0 / kRateHz;
        // The device fills its buffer at once, then asks for a period as it plays one.
        QList<Callback> steady {{0}, {0.1}, {0.2}, {0.3}, {0.4}, {0.5}};
        for (int i = 6; i < 12; ++i)
            steady.push_back({(i - 5) * period});
        QTest::newRow("filled at once, then asked as it plays") << steady << 0.0;
        QTest::newRow("held after the first callback: starts with the second")
            << QList<Callback> {{0}, {200}, {200.1}, {200.2}} << 200.0;
        QTest::newRow("late beyond what it held, without an underflow: plays on late")
            << QList<Callback> {{0}, {0.1}, {2 * period + 30}} << 30.0;
        // Held after two callbacks: what came after the device ran dry is dropped with what it
        // held; it starts afresh with the buffer that reports the underflow.
        QTest::newRow("run dry and started afresh")
            << QList<Callback> {{0}, {0.1}, {200}, {200.3}, {201.3, true}, {201.3, true}, {201.6}}
            << 201.3 - 4 * period;
        QTest::newRow("an underflow that confirms the time line")
            << QList<Callback> {{0}, {0.1}, {2 * period, true}, {2 * period, true}} << 0.0;
    }

    void timeLineFromTheCallbacks()
    {
        QFETCH(QList<Callback>, callbacks);
        QFETCH(double, frameZeroMs);
        constexpr std::int64_t kStart = 3600 * 1000 * kMs;
        HeardTime heardTime(kRateHz);
        std::int64_t frame = 0;
        for (const Callback &callback : callbacks) {
            heardTime.observe(frame, kStart + static_cast<std::int64_t>(callback.atMs * kMs),
                              callback.underflowed);
            frame += kPeriodFrames;
        }
        QVERIFY(heardTime.known());
        const double heardMs = static_cast<double>(heardTime.nsAt(0) - kStart) / kMs;
        QVERIFY2(
            std::abs(heardMs - frameZeroMs) < 0.01,
            qPrintable(
                QStringLiteral("frame 0 heard at %1 ms, not %2").arg(heardMs).arg(frameZeroMs)));
    }
};

QTEST_APPLESS_MAIN(TestHeardTime)
#include "tst_heardtime.moc"
