/*
 * Starts Xvfb on a display it picks itself and, on request, a window manager on that display; both
 * run as QProcess members that the object owns. start() must succeed first, because
 * clientEnvironment() hands child processes the DISPLAY read back from Xvfb. startWindowManager()
 * and its xprop probes use that same environment. The destructor stops the window manager first,
 * then the server.
 */
#include "testsupport/PrivateXServer.h"

#include <QStandardPaths>
#include <QTest>

namespace quenvo::testing {

namespace {

constexpr int kStartTimeoutMs = 20'000;

// Asks the process to end (SIGTERM) and waits up to 20 s, then kills it and waits again; a process
// that never started is skipped.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kStartTimeoutMs)) {
        process.kill();
        process.waitForFinished(kStartTimeoutMs);
    }
}

} // namespace

PrivateXServer::PrivateXServer(QSize screenSize) : m_screenSize(screenSize) { }

PrivateXServer::~PrivateXServer()
{
    stop(m_windowManager);
    stop(m_server);
}

QString PrivateXServer::start()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        return QStringLiteral("Xvfb is not installed (package xvfb)");
    // Xvfb picks a free display itself and writes its number once it takes clients; -noreset
    // keeps it from resetting as its last client leaves.
    m_server.start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
         QStringLiteral("0"),
         QStringLiteral("%1x%2x24").arg(m_screenSize.width()).arg(m_screenSize.height())});
    if (!m_server.waitForStarted(kStartTimeoutMs))
        return QStringLiteral("Xvfb did not start: %1").arg(m_server.errorString());
    // The wait ends early if Xvfb exits, so a failed start does not cost the full time-out. The
    // check below separates the two cases and reports Xvfb's stderr.
    const bool numbered = QTest::qWaitFor(
        [this] { return m_server.state() != QProcess::Running || m_server.canReadLine(); },
        kStartTimeoutMs);
    if (!numbered || !m_server.canReadLine())
        return QStringLiteral("Xvfb did not start: %1")
            .arg(QString::fromLocal8Bit(m_server.readAllStandardError()).trimmed());
    // "-displayfd 1" makes Xvfb write the display number to its standard output; a line "99\n"
    // becomes ":99".
    m_display = u':' + QString::fromLatin1(m_server.readLine()).trimmed();
    return {};
}

QString PrivateXServer::startWindowManager(const QString &program)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return QStringLiteral("%1 is not installed").arg(program);
    if (!m_directory.isValid())
        return QStringLiteral("no temporary directory for %1").arg(program);
    QProcessEnvironment environment = clientEnvironment();
    // The window manager's files go to its own temporary directory instead of the user's home.
    environment.insert(QStringLiteral("HOME"), m_directory.path());
    m_windowManager.setProcessEnvironment(environment);
    m_windowManager.start(program, {});
    if (!m_windowManager.waitForStarted(kStartTimeoutMs))
        return QStringLiteral("%1 did not start: %2").arg(program, m_windowManager.errorString());
    // A window manager that has taken the screen names its check window on the root window.
    const auto announced = [this] {
        QProcess xprop;
        xprop.setProcessEnvironment(clientEnvironment());
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        // xprop's output is read once it finishes or once the time-out passes, whichever comes
        // first.
        xprop.waitForFinished(kStartTimeoutMs);
        return xprop.readAllStandardOutput().contains("window id");
    };
    // The wait ends when the window manager exits or announces itself; the state check below
    // rejects the first case.
    const bool started = QTest::qWaitFor(
        [&] { return m_windowManager.state() != QProcess::Running || announced(); },
        kStartTimeoutMs);
    if (!started || m_windowManager.state() != QProcess::Running)
        return QStringLiteral("%1 did not take the screen: %2")
            .arg(program, QString::fromLocal8Bit(m_windowManager.readAllStandardError()).trimmed());
    return {};
}

QProcessEnvironment PrivateXServer::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Before start() succeeds, m_display is empty, and so is DISPLAY.
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    // Removed so that toolkits connect to this X display rather than to a Wayland session.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

} // namespace quenvo::testing
