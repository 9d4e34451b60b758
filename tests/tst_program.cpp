#include <QProcess>
#include <QTest>

// The real program on a real X server: it starts, shows its window with its own caption, ends
// with 0 when the window closes, prints nothing, and several copies run side by side.
class TestProgram : public QObject
{
    Q_OBJECT

    static QProcessEnvironment programEnvironment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM")); // the tests' own offscreen setting
        return environment;
    }

    static QString xdotool(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("xdotool"), arguments);
        process.waitForFinished(20000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    static QStringList windowsOf(const QProcess &program)
    {
        const QString found
            = xdotool({"search", "--all", "--onlyvisible", "--pid",
                       QString::number(program.processId()), "--name", "Quenvo2008"});
        return found.isEmpty() ? QStringList() : found.split(u'\n');
    }

    // Whether the copy's one window shows before the copy ends or the wait runs out.
    static bool windowShows(QProcess &program)
    {
        const auto shownOrEnded = [&program] {
            return program.state() != QProcess::Running || windowsOf(program).size() == 1;
        };
        return QTest::qWaitFor(shownOrEnded, 20000) && windowsOf(program).size() == 1;
    }

    // For a failure message: whether the copy still runs or how it ended, and what it said on
    // stderr, left unread for the checks that follow.
    static QByteArray whatItDid(QProcess &program)
    {
        const QByteArray state = program.state() != QProcess::NotRunning ? "still running"
            : program.exitStatus() == QProcess::CrashExit
            ? "crashed: " + program.errorString().toUtf8()
            : "ended with " + QByteArray::number(program.exitCode());
        program.setReadChannel(QProcess::StandardError);
        const QByteArray error = program.peek(program.bytesAvailable());
        program.setReadChannel(QProcess::StandardOutput);
        return state + "; stderr: \"" + error + '"';
    }

    static void start(QProcess &program)
    {
        program.setProcessEnvironment(programEnvironment());
        program.start(QStringLiteral(QUENVO_PROGRAM), {});
        QVERIFY(program.waitForStarted());
    }

    // The exit button, clicked as a user would; the window comes to the top first, as the copies
    // open at the same place.
    static void clickExit(const QString &window)
    {
        xdotool({"windowraise", window});
        xdotool({"mousemove", "--window", window, "254", "228", "click", "1"});
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server: run through scripts/with-test-services");
    }

    void showsItsWindowAndEndsWithZero()
    {
        QProcess program;
        start(program);
        QVERIFY2(windowShows(program), whatItDid(program).constData());
        const QString window = windowsOf(program).first();
        QCOMPARE(xdotool({"getwindowname", window}), QStringLiteral("Quenvo2008 第五代"));
        QVERIFY(xdotool({"getwindowgeometry", window}).contains(u"293x253"));

        clickExit(window);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardError(), QByteArray());
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
    }

    void copiesRunSideBySide()
    {
        QProcess first;
        QProcess second;
        start(first);
        start(second);
        QVERIFY2(windowShows(first), whatItDid(first).constData());
        QVERIFY2(windowShows(second), whatItDid(second).constData());
        clickExit(windowsOf(second).first());
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(first.state(), QProcess::Running);
        clickExit(windowsOf(first).first());
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
    }

    void saysSoWhenThereIsNoDisplay()
    {
        QProcess program;
        QProcessEnvironment environment = programEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUENVO_PROGRAM), {});
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 1);
        const QByteArray error = program.readAllStandardError();
        QCOMPARE(error.count('\n'), 1);
        QVERIFY(error.contains("no display"));
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
