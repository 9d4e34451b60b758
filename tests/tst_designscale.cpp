#include "ui/DesignScale.h"

#include <QFontInfo>
#include <QTest>

using namespace quenvo;

class TestDesignScale : public QObject
{
    Q_OBJECT

private slots:
    // Edges scale and round on their own; sizes are the differences of the scaled edges.
    void edges_data()
    {
        QTest::addColumn<int>("textHeight");
        QTest::addColumn<QRect>("design");
        QTest::addColumn<QRect>("scaled");
        QTest::newRow("design height: unchanged")
            << 13 << QRect(8, 216, 60, 24) << QRect(8, 216, 60, 24);
        QTest::newRow("14 of 13") << 14 << QRect(8, 216, 60, 24) << QRect(9, 233, 64, 25);
        QTest::newRow("16 of 13") << 16 << QRect(78, 140, 67, 17) << QRect(96, 172, 82, 21);
        QTest::newRow("twice") << 26 << QRect(16, 104, 241, 33) << QRect(32, 208, 482, 66);
    }

    void edges()
    {
        QFETCH(int, textHeight);
        QFETCH(QRect, design);
        QFETCH(QRect, scaled);
        QCOMPARE(DesignScale(textHeight)(design), scaled);
    }

    // The chosen face has the Chinese texts and measures 13 pixels at 96 dpi, so the window
    // keeps its designed size; at twice the density everything doubles, once.
    void windowFontByDensity()
    {
        const QFont font = windowFont(96);
        QCOMPARE(font.pixelSize(), 11);
        QVERIFY(QFontMetrics(font).inFontUcs4(U'燃'));
        QCOMPARE(DesignScale::forFont(font).textHeight(), 13);

        const QFont dense = windowFont(192);
        QCOMPARE(dense.pixelSize(), 22);
        QCOMPARE(DesignScale::forFont(dense)(QSize(293, 253)), QSize(586, 506));
    }
};

QTEST_MAIN(TestDesignScale)
#include "tst_designscale.moc"
