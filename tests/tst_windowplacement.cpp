/*
 * Checks where windows land on a screen too small for their designed position. Before the
 * application starts, main builds that screen: an offscreen screen of 1024 x 768 at scale factor
 * 2, which gives 512 x 384 device-independent pixels. placeInside is checked against a table for a
 * window designed to stand at 276,191. A shown window and a caught error box are then checked
 * against the real screen's free area.
 */
#include "WindowFixture.h"
#include "testsupport/ModalBoxCatcher.h"
#include "ui/ErrorBox.h"
#include "ui/WindowPlacement.h"

#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace quenvo;
using namespace quenvo::testing;

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    // The window designed to stand at 276,191, with a frame of the given size, on a screen whose
    // free area is the given one.
    void placeInside_data()
    {
        QTest::addColumn<QSize>("frameSize");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("fits: as designed")
            << QSize(297, 281) << QRect(0, 0, 1024, 740) << QPoint(276, 191);
        // 276 + 297 = 573 and 191 + 281 = 472, so the frame ends exactly on the area's right and
        // bottom edges and is not moved.
        QTest::newRow("fits to the pixel")
            << QSize(297, 281) << QRect(0, 0, 573, 472) << QPoint(276, 191);
        // 512 − 297 = 215 and 384 − 281 = 103: the frame moves back until its right and bottom
        // edges meet the area's.
        QTest::newRow("twice the size on 1024 x 768: up and left just enough")
            << QSize(297, 281) << QRect(0, 0, 512, 384) << QPoint(215, 103);
        QTest::newRow("too low only: up, not sideways")
            << QSize(297, 281) << QRect(0, 0, 800, 400) << QPoint(276, 119);
        QTest::newRow("a panel on the left: to its edge")
            << QSize(297, 281) << QRect(300, 0, 724, 768) << QPoint(300, 191);
        QTest::newRow("a panel at the top of a short screen: below it")
            << QSize(297, 281) << QRect(0, 200, 1024, 400) << QPoint(276, 200);
        // The frame cannot fit either way, so its top-left corner is kept at the area's own
        // corner, 0,24, rather than above or left of it.
        QTest::newRow("larger than the area: its top-left corner inside")
            << QSize(600, 500) << QRect(0, 24, 512, 360) << QPoint(0, 24);
        QTest::newRow("a title bar and borders on 480 x 360: the frame's bottom row inside")
            << QSize(295, 274) << QRect(0, 0, 480, 360) << QPoint(185, 86);
        QTest::newRow("a screen to the right of the first")
            << QSize(297, 281) << QRect(1024, 0, 800, 600) << QPoint(1024, 191);
    }

    void placeInside()
    {
        QFETCH(QSize, frameSize);
        QFETCH(QRect, available);
        QFETCH(QPoint, placed);
        QCOMPARE(quenvo::placeInside(QPoint(276, 191), frameSize, available), placed);
    }

    // On this screen the window, frame and all, does not fit where it was designed to stand.
    void windowMovesInsideASmallScreen()
    {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // This is 1024 / 2 by 768 / 2; a failure here means the screen set up in main did not take
        // effect, and the checks below would not be testing a small screen.
        QCOMPARE(available.size(), QSize(512, 384));
        WindowFixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        const QRect frame = f.window->frameGeometry();
        QVERIFY2(available.contains(frame), qPrintable(QDebug::toString(frame)));
        // The expected corner comes from the frame size measured after showing, so the borders and
        // title bar added around the window are counted.
        QCOMPARE(frame.topLeft(), quenvo::placeInside({276, 191}, frame.size(), available));
    }

    // An error box with a long text fits this screen too, its text wrapped to the narrower room.
    void errorBoxFitsASmallScreen()
    {
        ModalBoxCatcher catcher;
        showErrorBox(QString(10000, u'9'));
        QCOMPARE(catcher.boxes.size(), 1);
        const ModalBoxCatcher::Box &box = catcher.boxes[0];
        QVERIFY2(box.screenArea.contains(box.frame), qPrintable(QDebug::toString(box.frame)));
        QVERIFY(box.textSize.width() <= box.viewSize.width());
    }
};

// A 1024 x 768 screen at twice the size: 512 x 384 device-independent pixels.
int main(int argc, char *argv[])
{
    // The folder and its file must last until the application has been built, since the platform
    // reads the configuration then; both are removed when main returns.
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0,)"
                      R"( "width": 1024, "height": 768, "logicalDpi": 96}]})")
            < 0)
        return 1;
    file.close();
    // Both variables are read while QApplication is being built, so they must be set before it.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    TestWindowPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowplacement.moc"
