#include "testsupport/ManualTime.h"
#include "testsupport/RecordingToneSink.h"
#include "testsupport/RecordingUrlOpener.h"
#include "ui/HomePageAddress.h"
#include "ui/Unit1.h"
#include "ui/WindowDesign.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace quenvo;
using namespace quenvo::testing;

class TestLeaving : public QObject
{
    Q_OBJECT

private slots:
    // However the window closes, and in whatever state, the event loop ends, and the home page
    // opens exactly once: as the window is destroyed, after it has gone from the screen.
    void closingOpensTheHomePageOnce_data()
    {
        QTest::addColumn<bool>("exitButton");
        QTest::addColumn<int>("state"); // 0 out, 1 lit, 2 lit with a tone sounding
        const char *states[] = {"out", "lit", "tone sounding"};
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
        auto form = std::make_unique<TForm1>(sink, time, time.alarm, opener);
        TForm1 &window = *form;
        const auto click = [&window](const design::Control &button) {
            auto *found = window.findChild<QWidget *>(QString::fromLatin1(button.name));
            if (!found)
                QFAIL(qPrintable(QStringLiteral("no %1").arg(QString::fromLatin1(button.name))));
            QTest::mouseClick(found, Qt::LeftButton);
        };
        bool exposed = false;
        std::size_t openedWhileOpen = 0;
        QTimer::singleShot(0, &window, [&] {
            exposed = QTest::qWaitForWindowExposed(&window);
            if (state >= 1)
                click(design::Button1);
            if (state == 2)
                time.advance(std::chrono::milliseconds(305));
            openedWhileOpen = opener.opened.size();
            if (exitButton)
                click(design::Button3);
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
        form.reset();
        QCOMPARE(opener.opened.size(), std::size_t(1));
        QCOMPARE(opener.opened[0], QUrl(QString::fromLatin1(HomePageAddress)));
        if (state == 2)
            QCOMPARE(sink.tones.size(), std::size_t(1));
    }
};

QTEST_MAIN(TestLeaving)
#include "tst_leaving.moc"
