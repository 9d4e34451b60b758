#include "platform/DesktopSuspendBlocker.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/StandInLogind.h"
#include "testsupport/StandInPortal.h"
#include "testsupport/StderrCapture.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace quenvo;
using namespace quenvo::testing;

namespace {

// Service names the closing round trips are addressed to, on the connection the blocker uses for
// each.
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kLogind = QStringLiteral("org.freedesktop.login1");

} // namespace

// The blocker against a bus of the test's own, on which a stand-in portal and a stand-in logind
// each answer or are missing. One bus stands for both the session and the system bus.
class TestDesktopSuspendBlocker : public QObject
{
    Q_OBJECT

private slots:
    // Any warning, whatever its text, fails the test, so the blocker must be silent in the log as
    // well as on standard error.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    // Steps: "awake", "sleep", "answered" (waits until no question is open), "gone". The portal
    // is asked once for as long as the coil stays lit, and its request is closed once it goes
    // out, also when the answer comes after that; where no portal answers, logind's lock is held
    // as long. Whatever happens, nothing is printed.
    void holdsOffSuspendWhileLit_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<bool>("logind");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("portalInhibits");
        QTest::addColumn<int>("portalCloses");
        QTest::addColumn<int>("logindInhibits");
        QTest::addColumn<int>("logindReleases");
        const auto row
            = [](const char *name, bool portal, bool logind, const QStringList &steps,
                 int portalInhibits, int portalCloses, int logindInhibits, int logindReleases) {
                  QTest::newRow(name) << portal << logind << steps << portalInhibits << portalCloses
                                      << logindInhibits << logindReleases;
              };
        // Columns: name, portal present, logind present, steps, then expected portal inhibits,
        // portal closes, logind inhibits and logind releases.
        row("portal: lit", true, true, {"awake", "answered"}, 1, 0, 0, 0);
        row("portal: lit again while lit", true, true, {"awake", "answered", "awake"}, 1, 0, 0, 0);
        // Lighting again while the first question is open asks nothing more.
        row("portal: lit again before the answer", true, true, {"awake", "awake"}, 1, 0, 0, 0);
        row("portal: out", true, true, {"awake", "answered", "sleep"}, 1, 1, 0, 0);
        row("portal: out twice", true, true, {"awake", "answered", "sleep", "sleep"}, 1, 1, 0, 0);
        row("portal: out before the answer", true, true, {"awake", "sleep"}, 1, 1, 0, 0);
        // Lit again before the answer arrives, the one request is kept, so nothing is closed.
        row("portal: out and lit again before the answer", true, true, {"awake", "sleep", "awake"},
            1, 0, 0, 0);
        row("portal: lit, out, lit", true, true, {"awake", "answered", "sleep", "awake"}, 2, 1, 0,
            0);
        row("portal: gone lit", true, true, {"awake", "answered", "gone"}, 1, 1, 0, 0);
        row("portal: never lit", true, true, {"sleep", "gone"}, 0, 0, 0, 0);
        row("logind: lit", false, true, {"awake", "answered", "awake"}, 0, 0, 1, 0);
        row("logind: out", false, true, {"awake", "answered", "sleep"}, 0, 0, 1, 1);
        // Without a portal, logind is asked only once the portal question has failed; going out
        // before that means logind is never asked.
        row("logind: out before the portal's answer: not asked", false, true, {"awake", "sleep"}, 0,
            0, 0, 0);
        row("logind: gone lit", false, true, {"awake", "answered", "gone"}, 0, 0, 1, 1);
        // With neither service, all counts stay zero, and failing to reach them still prints
        // nothing.
        row("neither: lit and out", false, false, {"awake", "answered", "sleep", "awake"}, 0, 0, 0,
            0);
    }

    void holdsOffSuspendWhileLit()
    {
        QFETCH(bool, portal);
        QFETCH(bool, logind);
        QFETCH(QStringList, steps);
        QFETCH(int, portalInhibits);
        QFETCH(int, portalCloses);
        QFETCH(int, logindInhibits);
        QFETCH(int, logindReleases);

        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        PrivateBus bus;
        // start returns an error text, empty on success.
        const QString error = bus.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        StandInPortal standInPortal;
        StandInLogind standInLogind;
        if (portal)
            QVERIFY(standInPortal.registerOn(bus.connect(QStringLiteral("portal"))));
        if (logind)
            QVERIFY(standInLogind.registerOn(bus.connect(QStringLiteral("logind"))));
        const QDBusConnection sessionBus = bus.connect(QStringLiteral("session"));
        const QDBusConnection systemBus = bus.connect(QStringLiteral("system"));
        StderrCapture console(directory.filePath(QStringLiteral("stderr.txt")));
        QVERIFY(console.valid());

        // Held in an optional so the "gone" step can destroy the blocker mid-sequence and check
        // what its destruction closes or releases.
        std::optional<DesktopSuspendBlocker> blocker(std::in_place, sessionBus, systemBus);
        for (const QString &step : std::as_const(steps)) {
            if (step == u"awake")
                blocker->keepAwake();
            else if (step == u"sleep")
                blocker->allowSleep();
            else if (step == u"answered")
                QTRY_VERIFY(!blocker->waitingForAnswer());
            else if (step == u"gone")
                blocker.reset();
            else
                QFAIL(qPrintable(QStringLiteral("no step called ") + step));
        }
        // Waits for any answer still open, including one arriving after the coil went out, so it
        // is counted.
        if (blocker)
            QTRY_VERIFY(!blocker->waitingForAnswer());
        // Whatever the blocker sent has been handled by now.
        for (const auto &[registered, service, connection] :
             {std::tuple(portal, kPortal, sessionBus), std::tuple(logind, kLogind, systemBus)}) {
            if (registered) {
                // Sent on the same connection as the blocker's messages, so its reply arrives only
                // after the service has handled those.
                const QDBusPendingCall roundTrip = PrivateBus::roundTrip(connection, service);
                QTRY_VERIFY(roundTrip.isFinished());
                QVERIFY(!roundTrip.isError());
            }
        }

        QCOMPARE(int(standInPortal.inhibitions.size()), portalInhibits);
        for (const StandInPortal::Inhibition &inhibition : standInPortal.inhibitions) {
            QCOMPARE(inhibition.window, QString());
            QCOMPARE(inhibition.flags, 4u); // suspend, and nothing else
            QCOMPARE(inhibition.options,
                     (QVariantMap {{QStringLiteral("reason"), QStringLiteral("Quenvo is lit")}}));
        }
        QCOMPARE(standInPortal.closed.size(), portalCloses);
        // No handle may be closed twice.
        QCOMPARE(standInPortal.closed.removeDuplicates(), 0);
        // The i-th close must name the i-th inhibition's handle, so requests are closed in the
        // order they were made.
        for (qsizetype i = 0; i < standInPortal.closed.size(); ++i)
            QCOMPARE(standInPortal.closed[i], standInPortal.inhibitions.at(size_t(i)).handle);

        QCOMPARE(standInLogind.inhibitions.size(), logindInhibits);
        for (const QStringList &inhibition : std::as_const(standInLogind.inhibitions))
            QCOMPARE(inhibition, (QStringList {"sleep", "Quenvo", "Quenvo is lit", "block"}));
        QTRY_COMPARE(standInLogind.released, logindReleases);

        QCOMPARE(console.written(), QByteArray());
    }

    // No bus to ask: lighting and putting out do what they did, and say nothing.
    void withoutABusNothingHappens()
    {
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        // A socket path in the fresh, empty directory, where no bus listens, so both connections
        // fail.
        const QString nowhere = QStringLiteral("unix:path=") + directory.filePath("no-bus");
        StderrCapture console(directory.filePath(QStringLiteral("stderr.txt")));
        QVERIFY(console.valid());
        {
            // Named connections, so they can be dropped by name once the blocker is gone.
            DesktopSuspendBlocker blocker(QDBusConnection::connectToBus(nowhere, "none-session"),
                                          QDBusConnection::connectToBus(nowhere, "none-system"));
            blocker.keepAwake();
            QTRY_VERIFY(!blocker.waitingForAnswer());
            blocker.allowSleep();
            blocker.keepAwake();
            // Lighting again after going out tries again without a bus and must stay just as
            // silent.
            QTRY_VERIFY(!blocker.waitingForAnswer());
        }
        QDBusConnection::disconnectFromBus("none-session");
        QDBusConnection::disconnectFromBus("none-system");
        QCOMPARE(console.written(), QByteArray());
    }
};

// A core application without a GUI provides the event loop that D-Bus replies and the QTRY waits
// need.
QTEST_GUILESS_MAIN(TestDesktopSuspendBlocker)
#include "tst_desktopsuspendblocker.moc"
