/*
 * Checks ConsoleReport by handing it a print function that collects each line it would write, then
 * telling it at chosen times that sound is lost or heard. One table checks the single loss line
 * for each trouble, with and without the library's detail. The other reduces the printed lines to
 * L and B letters and checks that changes are printed at most once a minute. A change that falls
 * inside that minute is printed later only if it still holds when next told.
 */
#include "platform/ConsoleReport.h"

#include <QTest>

using namespace quenvo;
using namespace std::chrono_literals;

// Lets the enum be a QTest column type, so QFETCH can read it back.
Q_DECLARE_METATYPE(ConsoleReport::Trouble)

namespace {

// What the sink tells the report, at a time in seconds from the start of the run.
struct Told
{
    // Seconds after the run's start at which this is told.
    int atSeconds = 0;
    bool heard = false; // or lost, with no detail
};

} // namespace

// Needed to use a list of Told as a column type.
Q_DECLARE_METATYPE(QList<Told>)

class TestConsoleReport : public QObject
{
    Q_OBJECT

private slots:
    void lostIsOneLine_data()
    {
        QTest::addColumn<ConsoleReport::Trouble>("trouble");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("line");
        using T = ConsoleReport::Trouble;
        // The library's detail is put in parentheses after "no sound output"; the next row shows
        // that an empty detail drops the parentheses entirely.
        QTest::newRow("no device, with the library's words")
            << T::NoDevice << QStringLiteral("Device unavailable")
            << QStringLiteral("quenvo: no sound output (Device unavailable); tones are silent "
                              "until it is back\n");
        QTest::newRow("no device, nothing said")
            << T::NoDevice << QString()
            << QStringLiteral("quenvo: no sound output; tones are silent until it is back\n");
        QTest::newRow("lost") << T::Lost << QString()
                              << QStringLiteral(
                                     "quenvo: sound output lost; tones are silent until it is "
                                     "back\n");
        QTest::newRow("stalled") << T::Stalled << QString()
                                 << QStringLiteral("quenvo: sound output stopped answering; "
                                                   "tones are silent until it is back\n");
    }

    void lostIsOneLine()
    {
        QFETCH(ConsoleReport::Trouble, trouble);
        QFETCH(QString, detail);
        QFETCH(QString, line);
        QStringList printed;
        // The report writes only through this callback, so the test sees exactly the text it would
        // print.
        ConsoleReport report([&printed](const QString &text) { printed << text; });
        const SteadyTime start = SteadyTime {} + 1h;
        report.soundLost(start, trouble, detail);
        // A second loss one second later adds nothing: only the first report of a stretch of
        // silence is printed.
        report.soundLost(start + 1s, trouble, detail); // told again while it lasts
        QCOMPARE(printed, QStringList {line});
    }

    // "L" a line saying tones are silent, "B" one saying they are back.
    void changesAtMostOnceAMinute_data()
    {
        QTest::addColumn<QList<Told>>("told");
        QTest::addColumn<QString>("printed");
        QTest::newRow("heard from the start") << QList<Told> {{0, true}, {5, true}} << QString();
        QTest::newRow("lost, then back")
            << QList<Told> {{0, true}, {10, false}, {12, false}, {14, true}, {16, true}}
            << QStringLiteral("LB");
        // Lost at 0 prints L and back at 2 prints B; the loss at 20 and return at 22 fall within
        // that minute, and nothing is lost when it ends, so nothing more is printed.
        QTest::newRow("lost and back twice within a minute")
            << QList<Told> {{0, false}, {2, true}, {20, false}, {22, true}} << QStringLiteral("LB");
        // The second loss is printed once the minute is over, if it still lasts.
        QTest::newRow("lost again within a minute, for long")
            << QList<Told> {{0, false}, {2, true}, {20, false}, {40, false}, {61, false}}
            << QStringLiteral("LBL");
        QTest::newRow("lost again within a minute, back after it")
            << QList<Told> {{0, false}, {2, true}, {20, false}, {61, false}, {70, true}}
            << QStringLiteral("LBLB");
        // The return is printed once its minute is over too.
        QTest::newRow("back held back by the minute")
            << QList<Told> {{0, false}, {2, true}, {61, false}, {62, true}, {63, true}, {70, true}}
            << QStringLiteral("LBLB");
        QTest::newRow("no device at lighting, found later")
            << QList<Told> {{0, false}, {1, false}, {3, false}, {5, true}} << QStringLiteral("LB");
    }

    void changesAtMostOnceAMinute()
    {
        QFETCH(QList<Told>, told);
        QFETCH(QString, printed);
        QString lines;
        ConsoleReport report([&lines](const QString &text) {
            // Any text other than the "back" line counts as L, so this table does not depend on
            // the wording of loss lines.
            lines += text == u"quenvo: sound output is back\n" ? u'B' : u'L';
        });
        const SteadyTime start = SteadyTime {} + 1h;
        for (const Told &each : told) {
            const SteadyTime at = start + std::chrono::seconds(each.atSeconds);
            if (each.heard)
                report.soundHeard(at);
            else
                report.soundLost(at, ConsoleReport::Trouble::Lost);
        }
        QCOMPARE(lines, printed);
    }
};

// No application object is created, since the report needs neither an event loop nor a GUI.
QTEST_APPLESS_MAIN(TestConsoleReport)
#include "tst_consolereport.moc"
