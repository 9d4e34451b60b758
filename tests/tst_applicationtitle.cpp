/*
 * Checks, from a table of paths and expected titles, how ApplicationTitle turns an executable path
 * into a title. The expected title is the name after the last slash, cut at its first dot, with
 * the first character left as it is and the rest lower-cased. QTEST_APPLESS_MAIN runs it without
 * an application object.
 */
#include "app/ApplicationTitle.h"

#include <QTest>

using namespace quenvo;

class TestApplicationTitle : public QObject
{
    Q_OBJECT

private slots:
    void title_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("cut at the first dot, rest lower-cased") << "/opt/coil/MyCoil.App.EXE"
                                                                << "Mycoil";
        QTest::newRow("plain name keeps its first letter") << "/usr/bin/quenvo"
                                                           << "quenvo";
        QTest::newRow("dots in folder names do not count") << "/home/a.b/v1.2/Quenvo"
                                                           << "Quenvo";
        QTest::newRow("no folder") << "QUENVO"
                                   << "Quenvo";
        QTest::newRow("non-ASCII letters lower-case too") << "/opt/ÄÖÜ.bin"
                                                          << "Äöü";
        QTest::newRow("Chinese name") << "/opt/蚊香Ⅻ"
                                      << "蚊香ⅻ";
        // U+10400 is one character stored as two UTF-16 units. It keeps its case when it comes
        // first; later it becomes U+10428, so lower-casing works on whole characters.
        QTest::newRow("first character outside the BMP keeps its case")
            << QString::fromUtf8("/x/\U00010400\U00010400B")
            << QString::fromUtf8("\U00010400\U00010428b");
        // The first dot is the name's first character, so cutting there leaves nothing.
        QTest::newRow("hidden file gives an empty title") << "/opt/.quenvo"
                                                          << "";
        QTest::newRow("path ending in a slash") << "/opt/"
                                                << "";
    }

    void title()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitle(path), title);
    }
};

QTEST_APPLESS_MAIN(TestApplicationTitle)
#include "tst_applicationtitle.moc"
