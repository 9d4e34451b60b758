/*
 * Tests what happens when the window goes away: the home page opens once and only after the window
 * is gone, and the request that keeps the machine awake while lit is released. Each test builds a
 * TForm1 from recording objects and queues its actions with a zero-delay single-shot timer, so
 * they run inside QApplication::exec. Closing the window ends that loop. The checks on opened
 * pages and released requests come after exec returns and after the form is destroyed, because the
 * page opens only when the form is deleted.
 */
#include "platform/DesktopSuspendBlocker.h"
#include "testsupport/ManualTime.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/RecordingSuspendBlocker.h"
#include "testsupport/RecordingToneSink.h"
#include "testsupport/RecordingUrlOpener.h"
#include "testsupport/StandInPortal.h"
#include "testsupport/StderrCapture.h"
#include "ui/HomePageAddress.h"
#include "ui/Unit1.h"
#include "ui/WindowDesign.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace quenvo;
using namespace quenvo::testing;

namespace {

void click(QWidget &window, const design::Control &button)
{
    // Controls are found by the object name the design gives them.
    auto *found = window.findChild<QWidget *>(QString::fromLatin1(button.name));
    if (!found)
        QFAIL(qPrintable(QStringLiteral("no %1").arg(QString::fromLatin1(button.name))));
    QTest::mouseClick(found, Qt::LeftButton);
}

} // namespace

class TestLeaving : public QObject
{
    Q_OBJECT

private slots:
    // However the window closes, and in whatever state, the home page opens exactly once, after
    // the window has gone from the screen.
    void closingOpensTheHomePageOnce_data()
    {
        QTest::addColumn<bool>("exitButton");
        QTest::addColumn<int>("state"); // 0 out, 1 lit, 2 lit with a tone sounding
        const char *states[] = {"out", "lit", "tone sounding"};
        // Six rows: each way of closing combined with each of the three states.
        for (const bool exitButton : {true, false}) {
            for (const int state : {0, 1, 2})
                QTest::addRow("%s, %s", exitButton ? "exit button" : "close request", states[state])
                    << exitButton << state;
        }
    }

    void closingOpensTheHomePageOnce()
    {
        QFETCH(bool, exitButton);
        QFETCH(int, state);
        ManualTime time;
        RecordingToneSink sink;
        RecordingUrlOpener opener;
        RecordingSuspendBlocker suspendBlocker;
        // The form takes its clock and alarm from ManualTime, so nothing timed happens until
        // time.advance. Advancing 305 ms after lighting is what gives the tone-sounding state.
        auto form = std::make_unique<TForm1>(sink, time, time.alarm, suspendBlocker, opener);
        TForm1 &window = *form;
        bool exposed = false;
        std::size_t openedWhileOpen = 0;
        // A zero-delay timer runs this only once exec has started, so the clicks and the close
        // happen inside the event loop, and closing the last window makes exec return 0.
        QTimer::singleShot(0, &window, [&] {
            exposed = QTest::qWaitForWindowExposed(&window);
            if (state >= 1)
                click(window, design::Button1);
            if (state == 2)
                time.advance(std::chrono::milliseconds(305));
            // Records how many pages opened before any close; the check after exec requires none.
            openedWhileOpen = opener.opened.size();
            if (exitButton)
                click(window, design::Button3);
            else
                window.close(); // what the close box, Alt+F4 and the system menu send
            if (window.isVisible())
                window.close(); // the test has failed already; the loop must still end
        });
        window.show();
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(exposed);
        QCOMPARE(openedWhileOpen, std::size_t(0));
        QVERIFY(!window.isVisible());
        QCOMPARE(opener.opened.size(), std::size_t(0));
        // The page opens when the form is destroyed, not when it closes: nothing is opened before
        // the reset and exactly one page after it.
        form.reset();
        QCOMPARE(opener.opened.size(), std::size_t(1));
        QCOMPARE(opener.opened[0], QUrl(QString::fromLatin1(HomePageAddress)));
        if (state == 2)
            QCOMPARE(sink.tones.size(), std::size_t(1));
    }

    // Through the desktop portal on a bus of the test's own: lit, and lit again, the machine is
    // kept awake by one request, closed once however the coil goes out or the window goes. With
    // no portal on the bus the coil sounds as before, and nothing is printed.
    void keepsTheMachineAwakeWhileLit_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("portal");
        QTest::newRow("extinguish button") << QStringLiteral("extinguish button") << true;
        QTest::newRow("exit button") << QStringLiteral("exit button") << true;
        QTest::newRow("close request") << QStringLiteral("close request") << true;
        QTest::newRow("no portal on the bus") << QStringLiteral("exit button") << false;
    }

    void keepsTheMachineAwakeWhileLit()
    {
        QFETCH(QString, way);
        QFETCH(bool, portal);
        // Any warning fails the test, so neither the portal path nor a missing portal may log
        // through Qt.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        // A private bus keeps requests off the real session. The portal is registered on a
        // connection of its own, and the blocker talks over the session and system connections.
        PrivateBus bus;
        const QString error = bus.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        StandInPortal standInPortal;
        if (portal)
            QVERIFY(standInPortal.registerOn(bus.connect(QStringLiteral("portal"))));
        const QDBusConnection sessionBus = bus.connect(QStringLiteral("session"));
        // Stderr is redirected to a file so the test can require that nothing at all was printed.
        StderrCapture console(directory.filePath(QStringLiteral("stderr.txt")));
        QVERIFY(console.valid());

        ManualTime time;
        RecordingToneSink sink;
        RecordingUrlOpener opener;
        DesktopSuspendBlocker blocker(sessionBus, bus.connect(QStringLiteral("system")));
        auto form = std::make_unique<TForm1>(sink, time, time.alarm, blocker, opener);
        TForm1 &window = *form;
        bool heldWhileLit = false;
        int closedBeforeLeaving = -1;
        QTimer::singleShot(0, &window, [&] {
            if (QTest::qWaitForWindowExposed(&window)) {
                // Lighting twice must still produce only one inhibit request.
                click(window, design::Button1);
                click(window, design::Button1);
                time.advance(std::chrono::milliseconds(305));
                // The portal answers asynchronously. The coil counts as held once the blocker has
                // its answer and nothing has been closed yet.
                heldWhileLit = QTest::qWaitFor([&] { return !blocker.waitingForAnswer(); })
                    && standInPortal.closed.isEmpty();
                if (way == u"extinguish button") {
                    click(window, design::Button4);
                    // After the extinguish button, the close must arrive before leaving: one
                    // closed handle with a portal. Without one, qWaitFor times out and 0 is
                    // recorded.
                    closedBeforeLeaving
                        = QTest::qWaitFor([&] { return !standInPortal.closed.isEmpty(); })
                        ? int(standInPortal.closed.size())
                        : 0;
                }
                if (way == u"close request")
                    window.close();
                else
                    click(window, design::Button3);
            }
            if (window.isVisible())
                window.close(); // the test has failed already; the loop must still end
        });
        window.show();
        QCOMPARE(QApplication::exec(), 0);
        form.reset();

        QVERIFY(heldWhileLit);
        if (way == u"extinguish button")
            QCOMPARE(closedBeforeLeaving, int(portal));
        // QTRY waits because the close sent on leaving may arrive after the form is gone.
        QTRY_COMPARE(standInPortal.closed.size(), qsizetype(portal));
        if (portal) {
            // A round trip on the session connection lets any earlier request or close reach the
            // portal first, so the counts below are final.
            const QDBusPendingCall roundTrip = PrivateBus::roundTrip(
                sessionBus, QStringLiteral("org.freedesktop.portal.Desktop"));
            QTRY_VERIFY(roundTrip.isFinished());
        }
        QCOMPARE(standInPortal.inhibitions.size(), std::size_t(portal));
        QCOMPARE(standInPortal.closed.size(), qsizetype(portal));
        if (portal) {
            // The single inhibition must carry flags 4, and the handle closed must be the one that
            // request returned.
            QCOMPARE(standInPortal.inhibitions[0].flags, 4u);
            QCOMPARE(standInPortal.closed[0], standInPortal.inhibitions[0].handle);
        }
        // Exactly one tone either way: without a portal the coil sounds as it does with one.
        QCOMPARE(sink.tones.size(), std::size_t(1));
        QCOMPARE(console.written(), QByteArray());
    }
};

QTEST_MAIN(TestLeaving)
#include "tst_leaving.moc"
