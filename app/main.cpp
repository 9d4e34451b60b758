#include "app/ApplicationTitle.h"
#include "app/Session.h"
#include "platform/DesktopUrlOpener.h"
#include "platform/PortAudioToneSink.h"
#include "platform/QtAlarm.h"
#include "platform/SystemClock.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

namespace {

// Qt's own message for a missing display is a page of plugin diagnostics.
bool displayAvailable()
{
    const auto set = [](const char *name) {
        const char *value = std::getenv(name);
        return value && *value;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char *argv[])
{
    if (!displayAvailable()) {
        std::fputs("quenvo: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY "
                   "is set)\n",
                   stderr);
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(
        quenvo::applicationTitleFrom(QApplication::applicationFilePath()));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quenvo.Quenvo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quenvo/icon-48.png")));

    quenvo::PortAudioToneSink sink;
    quenvo::SystemClock clock;
    quenvo::QtAlarm alarm;
    quenvo::DesktopUrlOpener urlOpener;
    quenvo::Session session(sink, clock, alarm, urlOpener);
    return session.exec();
}
