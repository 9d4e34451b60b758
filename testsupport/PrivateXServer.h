#pragma once

#include <QProcess>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

namespace quenvo::testing {

// An X server of the test's own (Xvfb) with a screen of the size it is given, and optionally a
// window manager on it. The destructor stops both, whatever the test did.
class PrivateXServer
{
public:
    explicit PrivateXServer(QSize screenSize);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    // Each returns an error message, or an empty string. start() returns once the server takes
    // clients; startWindowManager() once `program` has taken the screen (it announces itself on
    // the root window, as window managers that follow the desktop's conventions do).
    QString start();
    QString startWindowManager(const QString &program);

    // ":N", for DISPLAY.
    QString display() const { return m_display; }
    QProcessEnvironment clientEnvironment() const;

private:
    QSize m_screenSize;
    QTemporaryDir m_directory; // the window manager's HOME
    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
};

} // namespace quenvo::testing
