/*
 * Tests withFullStop, which adds a full stop to an error message unless its last character makes
 * one unwanted. A letter, digit, slash or Chinese character at the end gains one. A quote, full
 * stop, closing bracket or hyphen does not, and empty text stays empty. In code order, the kept
 * endings all sort at or before '.', and the ones that gain a stop all sort after it.
 */
#include "ui/ErrorMessage.h"

#include <QTest>

using namespace quenvo;

class TestErrorMessage : public QObject
{
    Q_OBJECT

private slots:
    void fullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "'abc' is not a valid integer value"
                                << "'abc' is not a valid integer value.";
        QTest::newRow("quote sorts before the full stop") << "'abc'"
                                                          << "'abc'";
        QTest::newRow("full stop itself") << "Done."
                                          << "Done.";
        QTest::newRow("closing bracket") << "(none)"
                                         << "(none)";
        QTest::newRow("hyphen") << "a-"
                                << "a-";
        QTest::newRow("slash sorts after") << "a/"
                                           << "a/.";
        QTest::newRow("digit") << "code 7"
                               << "code 7.";
        QTest::newRow("Chinese") << "点燃了"
                                 << "点燃了.";
        // No stop is added to empty text, so an empty message shows as nothing.
        QTest::newRow("empty") << ""
                               << "";
    }

    void fullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(withFullStop(message), shown);
    }
};

QTEST_APPLESS_MAIN(TestErrorMessage)
#include "tst_errormessage.moc"
