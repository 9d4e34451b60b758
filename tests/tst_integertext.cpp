/*
 * Table tests for parseInteger and integerFromText, which read a 32-bit integer from text. Every
 * accepted row must give the same value from both functions. Every rejected row must make
 * parseInteger return nullopt and make integerFromText throw InvalidInteger with a message quoting
 * the text. Together the rows fix the accepted form: leading spaces only, one optional sign,
 * decimal digits or a $, x, X, 0x or 0X hex prefix, and hex up to FFFFFFFF taken as a 32-bit
 * pattern.
 */
#include "tone/IntegerText.h"

#include <QTest>

using namespace quenvo;

class TestIntegerText : public QObject
{
    Q_OBJECT

private slots:
    void accepted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "300" << 300;
        QTest::newRow("leading spaces") << "     300" << 300;
        QTest::newRow("plus") << "+300" << 300;
        QTest::newRow("minus after spaces") << "  -300" << -300;
        // Leading zeros add digits but no value, so a long run of zeros stays in range.
        QTest::newRow("leading zeros") << "000000000000000000300" << 300;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("minus zero") << "-0" << 0;
        QTest::newRow("largest") << "2147483647" << 2147483647;
        // int(-2147483647 - 1) spells the minimum without the literal 2147483648, which does not
        // fit in int.
        QTest::newRow("smallest") << "-2147483648" << int(-2147483647 - 1);
        QTest::newRow("dollar hex") << "$12C" << 300;
        QTest::newRow("x hex, lower case") << "x12c" << 300;
        QTest::newRow("X hex") << "X12C" << 300;
        QTest::newRow("0x hex") << "0x12C" << 300;
        QTest::newRow("0X hex") << "0X12c" << 300;
        QTest::newRow("negated hex") << "-$12C" << -300;
        QTest::newRow("hex leading zeros do not count") << "$0000000012C" << 300;
        QTest::newRow("hex largest positive") << "$7FFFFFFF" << 2147483647;
        // Hex keeps the 32-bit pattern: 80000000 becomes the int minimum and FFFFFFFF becomes -1.
        // A leading minus then negates that value, so -$FFFFFFFF gives 1 and negating the minimum
        // gives the minimum again.
        QTest::newRow("hex wraps at 80000000") << "$80000000" << int(-2147483647 - 1);
        QTest::newRow("hex FFFFFFFF is -1") << "$FFFFFFFF" << -1;
        QTest::newRow("negated wrapped hex") << "-$FFFFFFFF" << 1;
        QTest::newRow("negated 80000000 stays") << "-0x80000000" << int(-2147483647 - 1);
    }

    void accepted()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        // parseInteger wraps the value in an optional, while integerFromText returns it plain;
        // both must agree.
        QCOMPARE(parseInteger(text), std::optional<std::int32_t>(value));
        QCOMPARE(integerFromText(text), value);
    }

    void rejected_data()
    {
        QTest::addColumn<QString>("text");
        // Only leading spaces are skipped; anything after the digits, even a single space, rejects
        // the text.
        QTest::newRow("trailing space") << "300 ";
        QTest::newRow("empty") << "";
        QTest::newRow("spaces only") << "   ";
        QTest::newRow("sign only") << "  -";
        QTest::newRow("two signs") << "+-3";
        QTest::newRow("exponent") << "3e2";
        QTest::newRow("fraction") << "1.5";
        QTest::newRow("inner space") << "30 0";
        QTest::newRow("tab is not a space") << "\t300";
        // Only ASCII digits count, so full-width digits are rejected.
        QTest::newRow("full-width digits") << "３００";
        QTest::newRow("one past the largest") << "2147483648";
        QTest::newRow("one past the smallest") << "-2147483649";
        QTest::newRow("huge") << "99999999999999999999";
        // Hex accepts at most a 32-bit pattern, so nine significant digits are out of range.
        QTest::newRow("hex above FFFFFFFF") << "$100000000";
        QTest::newRow("hex prefix only") << "$";
        QTest::newRow("0x only") << "0x";
        QTest::newRow("hex digit out of range") << "$12G";
        QTest::newRow("space after the prefix") << "$ 12";
        QTest::newRow("sign after the prefix") << "0x-1";
        // A run of 100000 digits must be rejected as out of range, whatever its length.
        QTest::newRow("100000 digits") << QString(100000, u'9');
        QTest::newRow("NUL inside") << QStringLiteral("3.") + QChar(u'\0') + QStringLiteral("14");
    }

    void rejected()
    {
        QFETCH(QString, text);
        QCOMPARE(parseInteger(text), std::nullopt);
        // integerFromText must throw for every row, so reaching QFAIL means it returned a value
        // instead.
        try {
            integerFromText(text);
            QFAIL("no error");
        } catch (const InvalidInteger &error) {
            // The message quotes the whole text, past a NUL too.
            QCOMPARE(error.message(),
                     QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
    }
};

QTEST_APPLESS_MAIN(TestIntegerText)
#include "tst_integertext.moc"
