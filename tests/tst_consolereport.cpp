#include "platform/ConsoleReport.h"

#include <QTest>

using namespace quenvo;

Q_DECLARE_METATYPE(ConsoleReport::Trouble)

class TestConsoleReport : public QObject
{
    Q_OBJECT

private slots:
    void firstTroubleIsOneLine_data()
    {
        QTest::addColumn<ConsoleReport::Trouble>("trouble");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("line");
        using T = ConsoleReport::Trouble;
        QTest::newRow("no device, with the library's words")
            << T::NoDevice << QStringLiteral("Device unavailable")
            << QStringLiteral("quenvo: no sound output (Device unavailable); tones are silent\n");
        QTest::newRow("no device, nothing said")
            << T::NoDevice << QString()
            << QStringLiteral("quenvo: no sound output; tones are silent\n");
        QTest::newRow("lost") << T::Lost << QString()
                              << QStringLiteral("quenvo: sound output lost; tones are silent\n");
        QTest::newRow("stalled")
            << T::Stalled << QString()
            << QStringLiteral("quenvo: sound output stopped answering; tones are silent\n");
    }

    void firstTroubleIsOneLine()
    {
        QFETCH(ConsoleReport::Trouble, trouble);
        QFETCH(QString, detail);
        QFETCH(QString, line);
        QStringList printed;
        ConsoleReport report([&printed](const QString &text) { printed << text; });
        report.tonesSilent(trouble, detail);
        QCOMPARE(printed, QStringList {line});
    }

    // A run that loses its device, gets it back and loses it again, or finds none at each
    // lighting, prints one line in all.
    void laterTroublesAreNotPrinted()
    {
        QStringList printed;
        ConsoleReport report([&printed](const QString &text) { printed << text; });
        report.tonesSilent(ConsoleReport::Trouble::Lost);
        report.tonesSilent(ConsoleReport::Trouble::NoDevice, QStringLiteral("no output device"));
        report.tonesSilent(ConsoleReport::Trouble::Stalled);
        report.tonesSilent(ConsoleReport::Trouble::Lost);
        QCOMPARE(printed,
                 QStringList {QStringLiteral("quenvo: sound output lost; tones are silent\n")});
    }
};

QTEST_APPLESS_MAIN(TestConsoleReport)
#include "tst_consolereport.moc"
