#include <QImage>
#include <QTest>

// The application's icon, built into the program under the name MAINICON; the window shows it
// as its own.
class TestApplicationIcon : public QObject
{
    Q_OBJECT

private slots:
    // One 48 x 48 image.
    void isOneImageOf48By48()
    {
        const QImage icon(QStringLiteral(":/quenvo/MAINICON"));
        QCOMPARE(icon.size(), QSize(48, 48));
    }
};

QTEST_APPLESS_MAIN(TestApplicationIcon)
#include "tst_applicationicon.moc"
