#include "testsupport/AccessibilityBus.h"
#include "testsupport/MonitorRecorder.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/PrivateXServer.h"
#include "testsupport/StandInPortal.h"
#include "ui/HomePageAddress.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>

using namespace quenvo::testing;

// The real program on a real X server: it starts, shows its window with its own caption and
// icon whatever Qt's options on its command line say, ends with 0 when the window closes or is
// destroyed, prints nothing, and several copies run side by side. Without a display that answers
// it says so in one line and ends with 1. On a Wayland compositor alone it shows, sounds and ends
// as well; on a small screen its frame fits.
class TestProgram : public QObject
{
    Q_OBJECT

    // A browser that notes each address it is asked to open, for the program's BROWSER: Qt's
    // last resort, and xdg-open's.
    class StandInBrowser
    {
    public:
        QString prepare()
        {
            QFile script(m_directory.filePath(QStringLiteral("browser")));
            if (!script.open(QIODevice::WriteOnly))
                return QStringLiteral("cannot write %1").arg(script.fileName());
            script.write(
                QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(openedPath()).toUtf8());
            script.close();
            if (!script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
                return QStringLiteral("cannot make %1 executable").arg(script.fileName());
            return {};
        }
        void setFor(QProcessEnvironment &environment) const
        {
            environment.insert(QStringLiteral("BROWSER"),
                               m_directory.filePath(QStringLiteral("browser")));
        }
        // Each address opened so far, a line each.
        QByteArray opened() const
        {
            QFile file(openedPath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }

    private:
        QString openedPath() const { return m_directory.filePath(QStringLiteral("opened")); }
        QTemporaryDir m_directory;
    };

    static QProcessEnvironment programEnvironment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM")); // the tests' own offscreen setting
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return environment;
    }

    // What an X tool prints, run on `display`.
    static QString xTool(const QString &tool, const QStringList &arguments,
                         const QString &display = qEnvironmentVariable("DISPLAY"))
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(environment);
        process.start(tool, arguments);
        process.waitForFinished(20000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    static QString xdotool(const QStringList &arguments,
                           const QString &display = qEnvironmentVariable("DISPLAY"))
    {
        return xTool(QStringLiteral("xdotool"), arguments, display);
    }

    static QStringList windowsOf(const QProcess &program,
                                 const QString &display = qEnvironmentVariable("DISPLAY"))
    {
        const QString found
            = xdotool({"search", "--all", "--onlyvisible", "--pid",
                       QString::number(program.processId()), "--name", "Quenvo2008"},
                      display);
        return found.isEmpty() ? QStringList() : found.split(u'\n');
    }

    // Whether the copy's one window shows before the copy ends or the wait runs out.
    static bool windowShows(QProcess &program,
                            const QString &display = qEnvironmentVariable("DISPLAY"))
    {
        const auto shownOrEnded = [&program, &display] {
            return program.state() != QProcess::Running || windowsOf(program, display).size() == 1;
        };
        return QTest::qWaitFor(shownOrEnded, 20000) && windowsOf(program, display).size() == 1;
    }

    // The window's frame on the screen: the window where xwininfo finds it (xdotool counts a
    // window manager's frame twice), within the frame the window manager says it drew around it
    // (_NET_FRAME_EXTENTS: left, right, top, bottom).
    static QRect frameOf(const QString &window, const QString &display)
    {
        const QStringList info
            = xTool(QStringLiteral("xwininfo"), {"-id", window}, display).split(u'\n');
        const auto value = [&info](const QString &key) {
            for (const QString &line : info) {
                if (line.trimmed().startsWith(key + u':'))
                    return line.section(u':', 1).trimmed().toInt();
            }
            return 0;
        };
        const QStringList extents
            = xTool(QStringLiteral("xprop"), {"-id", window, "_NET_FRAME_EXTENTS"}, display)
                  .section(u'=', 1)
                  .split(u',', Qt::SkipEmptyParts);
        const auto extent = [&extents](int index) {
            return extents.size() == 4 ? extents[index].trimmed().toInt() : 0;
        };
        return QRect(value(QStringLiteral("Absolute upper-left X")),
                     value(QStringLiteral("Absolute upper-left Y")), value(QStringLiteral("Width")),
                     value(QStringLiteral("Height")))
            .adjusted(-extent(0), -extent(2), extent(1), extent(3));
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

    static void start(QProcess &program,
                      const QProcessEnvironment &environment = programEnvironment(),
                      const QStringList &arguments = {})
    {
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUENVO_PROGRAM), arguments);
        QVERIFY(program.waitForStarted());
    }

    // The pixels of `area` of a window (the root window: the screen) as the X server shows them,
    // or nothing if they cannot be read.
    static QByteArray pixelsOf(const QString &window, const QRect &area = {})
    {
        QStringList arguments {"-window", window, "-depth", "8"};
        if (area.isValid()) {
            arguments.append({"-crop",
                              QStringLiteral("%1x%2+%3+%4")
                                  .arg(area.width())
                                  .arg(area.height())
                                  .arg(area.x())
                                  .arg(area.y())});
        }
        arguments.append(QStringLiteral("rgb:-")); // raw pixels on stdout
        QProcess import;
        import.start(QStringLiteral("import"), arguments);
        import.waitForFinished(20000);
        return import.exitCode() == 0 ? import.readAllStandardOutput() : QByteArray();
    }

    // What a window manager reads of a window: its class, titles and icon.
    static QString propertiesOf(const QString &window)
    {
        return xTool(QStringLiteral("xprop"),
                     {"-id", window, "WM_CLASS", "WM_NAME", "_NET_WM_NAME", "_NET_WM_ICON"});
    }

    // Where a window is on the screen and how large: xdotool's answer without the window's id.
    static QString placeOf(const QString &window)
    {
        return xdotool({"getwindowgeometry", window}).section(u'\n', 1);
    }

    // How the window looks when nothing on the command line speaks to Qt, taken once.
    void takeDesignedLook()
    {
        if (m_designedLook)
            return;
        xdotool({"mousemove", "0", "0"}); // no button under the pointer lights up
        const QRect place(276, 191, 293, 253);
        const QByteArray bareScreen = pixelsOf(QStringLiteral("root"), place);
        QProcess program;
        start(program);
        QVERIFY2(windowShows(program), whatItDid(program).constData());
        const QString window = windowsOf(program).first();
        // Drawn: the picture differs from the screen beneath and holds still.
        QByteArray pixels;
        const auto drawn = [&] {
            const QByteArray now = pixelsOf(window);
            const bool still = !now.isEmpty() && now != bareScreen && now == pixels;
            pixels = now;
            return still;
        };
        QTRY_VERIFY_WITH_TIMEOUT(drawn(), 20000);
        m_designedLook = Look {placeOf(window), propertiesOf(window), pixels};
        QVERIFY2(m_designedLook->place.contains(u"276,191")
                     && m_designedLook->place.contains(u"293x253"),
                 qPrintable(m_designedLook->place));
        clickExit(window);
        QVERIFY(program.waitForFinished(20000));
    }

    // A button, clicked as a user would; the window comes to the top first, as the copies open
    // at the same place.
    static void click(const QString &window, const char *x, const char *y)
    {
        xdotool({"windowraise", window});
        xdotool({"mousemove", "--window", window, x, y, "click", "1"});
    }
    static void clickExit(const QString &window) { click(window, "254", "228"); }
    static void clickLight(const QString &window) { click(window, "38", "228"); }

    // A Unix socket that nothing listens on any more, as a crashed display server leaves behind.
    static bool leaveStaleSocket(const QString &path)
    {
        sockaddr_un address {};
        const QByteArray name = QFile::encodeName(path);
        if (static_cast<std::size_t>(name.size()) >= sizeof address.sun_path)
            return false;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = socket >= 0
            && ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        if (socket >= 0)
            ::close(socket);
        return bound;
    }

    // An X display number that no server has.
    static QString unusedDisplay()
    {
        for (int number = 200;; ++number) {
            if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
                && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                return QStringLiteral(":%1").arg(number);
        }
    }

    QTemporaryDir m_runtimeDirectory; // XDG_RUNTIME_DIR of the Wayland cases

    // The window as designed: its place and size, what a window manager reads of it, and its
    // pixels once it has drawn itself.
    struct Look
    {
        QString place;
        QString properties;
        QByteArray pixels;
    };
    std::optional<Look> m_designedLook;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server: run through scripts/with-test-services");
        QVERIFY(m_runtimeDirectory.isValid());
        QVERIFY(leaveStaleSocket(m_runtimeDirectory.filePath(QStringLiteral("wayland-stale"))));
        QFile styleSheet(m_runtimeDirectory.filePath(QStringLiteral("red.qss")));
        QVERIFY(styleSheet.open(QIODevice::WriteOnly));
        styleSheet.write("* { background: red; color: yellow; }\n");
    }

    void showsItsWindowAndEndsWithZero_data()
    {
        QTest::addColumn<QString>("waylandDisplay");
        QTest::newRow("X only") << QString();
        // Qt would try the dead compositor and abort.
        QTest::newRow("X and a stale WAYLAND_DISPLAY") << QStringLiteral("wayland-stale");
    }

    void showsItsWindowAndEndsWithZero()
    {
        QFETCH(QString, waylandDisplay);
        QProcessEnvironment environment = programEnvironment();
        if (!waylandDisplay.isEmpty()) {
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDirectory.path());
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay);
        }
        QProcess program;
        start(program, environment);
        QVERIFY2(windowShows(program), whatItDid(program).constData());
        const QString window = windowsOf(program).first();
        QCOMPARE(xdotool({"getwindowname", window}), QStringLiteral("Quenvo2008 第五代"));
        QVERIFY(xdotool({"getwindowgeometry", window}).contains(u"293x253"));
        const QString icon = xTool(QStringLiteral("xprop"), {"-id", window, "_NET_WM_ICON"});
        QVERIFY2(icon.contains(u"Icon (48 x 48)"), qPrintable(icon.left(200)));

        clickExit(window);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardError(), QByteArray());
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
    }

    // Qt's own options, each of which would otherwise change the window, its place, its look or
    // where it shows: the program takes nothing from its command line.
    void takesNoOptionsFromItsCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        const QString styleSheet = m_runtimeDirectory.filePath(QStringLiteral("red.qss"));
        QTest::newRow("-qwindowtitle") << QStringList {"-qwindowtitle", "Hijacked"};
        QTest::newRow("-title") << QStringList {"-title", "Hijacked"};
        QTest::newRow("-reverse") << QStringList {"-reverse"};
        QTest::newRow("-qwindowtitle and -reverse")
            << QStringList {"-qwindowtitle", "X", "-reverse"};
        QTest::newRow("-style") << QStringList {"-style", "windows"};
        QTest::newRow("-stylesheet") << QStringList {"-stylesheet", styleSheet};
        QTest::newRow("-stylesheet=") << QStringList {"-stylesheet=" + styleSheet};
        QTest::newRow("-geometry") << QStringList {"-geometry", "400x300+10+20"};
        QTest::newRow("-qwindowgeometry") << QStringList {"-qwindowgeometry", "400x300+10+20"};
        QTest::newRow("-name") << QStringList {"-name", "hijacked"};
        QTest::newRow("-platform") << QStringList {"-platform", "offscreen"};
        QTest::newRow("-display") << QStringList {"-display", unusedDisplay()};
    }

    void takesNoOptionsFromItsCommandLine()
    {
        QFETCH(QStringList, arguments);
        takeDesignedLook();
        if (QTest::currentTestFailed())
            return;
        xdotool({"mousemove", "0", "0"});
        QProcess program;
        start(program, programEnvironment(), arguments);
        QVERIFY2(windowShows(program), whatItDid(program).constData());
        const QString window = windowsOf(program).first();
        QCOMPARE(xdotool({"getwindowname", window}), QStringLiteral("Quenvo2008 第五代"));
        QCOMPARE(placeOf(window), m_designedLook->place);
        QCOMPARE(propertiesOf(window), m_designedLook->properties);
        QTRY_VERIFY2_WITH_TIMEOUT(pixelsOf(window) == m_designedLook->pixels,
                                  "the window does not look as designed", 20000);
        // Laid out left to right: the exit button is where it was designed to be.
        clickExit(window);
        QVERIFY2(program.waitForFinished(20000), whatItDid(program).constData());
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardError(), QByteArray());
    }

    // An X client that closes the window by force destroys it (XDestroyWindow): the program ends
    // as if it had been closed, home page and all.
    void endsWhenItsWindowIsDestroyed()
    {
        StandInBrowser browser;
        QVERIFY2(browser.prepare().isEmpty(), "no stand-in browser");
        QProcessEnvironment environment = programEnvironment();
        browser.setFor(environment);
        QProcess program;
        start(program, environment);
        QVERIFY2(windowShows(program), whatItDid(program).constData());
        xdotool({"windowclose", windowsOf(program).first()});
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardError(), QByteArray());
        // The browser starts detached.
        QTRY_VERIFY_WITH_TIMEOUT(!browser.opened().isEmpty(), 20000);
        QCOMPARE(browser.opened(), QByteArray(quenvo::HomePageAddress) + '\n');
    }

    // Lit, and lit again, the program keeps the machine awake through the desktop portal with
    // one request, which it closes once as it ends, however it ends.
    void keepsTheMachineAwakeWhileLit_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("exit button") << false;
        QTest::newRow("window destroyed from outside") << true;
    }

    void keepsTheMachineAwakeWhileLit()
    {
        QFETCH(bool, destroyed);
        quenvo::testing::PrivateBus bus;
        const QString error = bus.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        quenvo::testing::StandInPortal portal;
        QVERIFY(portal.registerOn(bus.connect(QStringLiteral("portal"))));
        QProcessEnvironment environment = programEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QStringLiteral("unix:path=")
                               + m_runtimeDirectory.filePath(QStringLiteral("no-system-bus")));
        QProcess program;
        start(program, environment);
        QVERIFY2(windowShows(program), whatItDid(program).constData());
        const QString window = windowsOf(program).first();

        clickLight(window);
        QTRY_COMPARE_WITH_TIMEOUT(portal.inhibitions.size(), std::size_t(1), 20000);
        QCOMPARE(portal.inhibitions[0].flags, 4u);
        QVERIFY(portal.closed.isEmpty());
        clickLight(window);
        if (destroyed)
            xdotool({"windowclose", window});
        else
            clickExit(window);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardError(), QByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(portal.closed.size(), 1, 20000);
        QCOMPARE(portal.closed[0], portal.inhibitions[0].handle);
        // A second request would have come before the close, on the same connection.
        QCOMPARE(portal.inhibitions.size(), std::size_t(1));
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

    // Qt's own answer to each of these is a page of plug-in diagnostics and an abort.
    void saysSoWhenNoDisplayAnswers_data()
    {
        QTest::addColumn<bool>("staleX");
        QTest::addColumn<bool>("staleWayland");
        QTest::addColumn<QString>("platform");
        QTest::newRow("neither DISPLAY nor WAYLAND_DISPLAY set") << false << false << QString();
        QTest::newRow("stale DISPLAY") << true << false << QString();
        QTest::newRow("stale WAYLAND_DISPLAY, no DISPLAY") << false << true << QString();
        QTest::newRow("both stale") << true << true << QString();
        QTest::newRow("QT_QPA_PLATFORM=xcb, stale DISPLAY")
            << true << false << QStringLiteral("xcb");
        QTest::newRow("QT_QPA_PLATFORM=wayland;xcb, both stale")
            << true << true << QStringLiteral("wayland;xcb");
    }

    void saysSoWhenNoDisplayAnswers()
    {
        QFETCH(bool, staleX);
        QFETCH(bool, staleWayland);
        QFETCH(QString, platform);
        QProcessEnvironment environment = programEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDirectory.path());
        if (staleX)
            environment.insert(QStringLiteral("DISPLAY"), unusedDisplay());
        if (staleWayland)
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-stale"));
        if (!platform.isEmpty())
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        QProcess program;
        start(program, environment);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QByteArray error = program.readAllStandardError();
        QVERIFY2(error.count('\n') == 1 && error.startsWith("quenvo: no display"),
                 error.constData());
    }

    // A Wayland session whose X server (if any) is gone: Qt is told to use the compositor. The
    // window shows, the lit coil is heard, and the exit button ends the program with 0, the home
    // page opened once. The compositor has no input devices: the buttons are pressed over the
    // accessibility bus.
    void runsOnWaylandWhenOnlyItAnswers()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
            QSKIP("needs weston (scripts/setup test)");
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the sound server of scripts/with-test-services");
        QProcessEnvironment compositorEnvironment = QProcessEnvironment::systemEnvironment();
        compositorEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDirectory.path());
        QProcess compositor;
        compositor.setProcessEnvironment(compositorEnvironment);
        compositor.start(
            QStringLiteral("weston"),
            {"--backend=headless-backend.so", "--socket=wayland-test", "--idle-time=0"});
        QVERIFY(compositor.waitForStarted());
        const QString socket = m_runtimeDirectory.filePath(QStringLiteral("wayland-test"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 20000);
        AccessibilityBus bus;
        const QString busProblem = bus.start();
        QVERIFY2(busProblem.isEmpty(), qPrintable(busProblem));
        StandInBrowser browser;
        QVERIFY2(browser.prepare().isEmpty(), "no stand-in browser");
        MonitorRecorder recorder(10); // the sawtooth option's tones, chosen at start
        const QString recorderProblem = recorder.start();
        QVERIFY2(recorderProblem.isEmpty(), qPrintable(recorderProblem));

        QProcessEnvironment environment = programEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), unusedDisplay());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDirectory.path());
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-test"));
        environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        bus.setFor(environment);
        browser.setFor(environment);
        QProcess program;
        start(program, environment);
        // The protocol log shows the window given its caption and its first picture.
        QByteArray log;
        QTRY_VERIFY_WITH_TIMEOUT(
            (log += program.readAllStandardError()).contains("set_title(\"Quenvo2008 第五代\")")
                && log.contains("attach(wl_buffer@"),
            20000);

        const QString lightProblem
            = bus.pressButton(program.processId(), QStringLiteral("点燃..."));
        QVERIFY2(lightProblem.isEmpty(), qPrintable(lightProblem));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.tonesHeard() >= 1, 20000);
        const QString exitProblem = bus.pressButton(program.processId(), QStringLiteral("退 出"));
        QVERIFY2(exitProblem.isEmpty(), qPrintable(exitProblem));
        QVERIFY(program.waitForFinished(20000));
        log += program.readAllStandardError();
        QByteArrayList said = log.split('\n'); // what it said, not the protocol log
        said.removeIf([](const QByteArray &line) { return line.startsWith('['); });
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                 (whatItDid(program) + said.join('\n')).constData());
        QTRY_VERIFY_WITH_TIMEOUT(!browser.opened().isEmpty(), 20000);
        QCOMPARE(browser.opened(), QByteArray(quenvo::HomePageAddress) + '\n');
        compositor.terminate();
        QVERIFY(compositor.waitForFinished(20000));
    }

    // A screen just larger than the window, with a window manager that draws a title bar and
    // borders around it: the frame's bottom, not only the window's, is kept on the screen.
    void itsFrameFitsASmallScreen()
    {
        PrivateXServer screen(QSize(480, 360));
        const QString serverProblem = screen.start();
        QVERIFY2(serverProblem.isEmpty(), qPrintable(serverProblem));
        const QString managerProblem = screen.startWindowManager(QStringLiteral("openbox"));
        QVERIFY2(managerProblem.isEmpty(), qPrintable(managerProblem));
        QProcessEnvironment environment = programEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), screen.display());
        QProcess program;
        start(program, environment);
        QVERIFY2(windowShows(program, screen.display()), whatItDid(program).constData());
        const QString window = windowsOf(program, screen.display()).first();
        const QRect available(0, 0, 480, 360); // openbox alone keeps nothing of the screen
        QTRY_VERIFY2_WITH_TIMEOUT(available.contains(frameOf(window, screen.display())),
                                  qPrintable(QDebug::toString(frameOf(window, screen.display()))),
                                  20000);
        QVERIFY(frameOf(window, screen.display()).height() > 253); // a title bar, at least
        program.terminate();
        QVERIFY(program.waitForFinished(20000));
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
