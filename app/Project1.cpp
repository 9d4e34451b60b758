#include "app/ApplicationTitle.h"
#include "app/DisplayPlatform.h"
#include "app/WindowDestroyedWatch.h"
#include "platform/AudioThreadPriority.h"
#include "platform/DesktopSuspendBlocker.h"
#include "platform/DesktopUrlOpener.h"
#include "platform/PulseToneSink.h"
#include "platform/QtAlarm.h"
#include "platform/SystemClock.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QIcon>

#include <algorithm>
#include <cstdio>

// Starts the application: its title and icon, the one window on the sound server, clock,
// timer and browser, and the event loop until that window closes, however it is closed. The
// window then goes, and as it goes it opens the home page.
int main(int argc, char *argv[])
{
    if (const QString problem = quenvo::chooseDisplayPlatform(); !problem.isEmpty()) {
        std::fprintf(stderr, "quenvo: %s\n", problem.toLocal8Bit().constData());
        return 1;
    }
    // Qt takes its own options (-qwindowtitle, -reverse, -style, -display, ...) from the arguments
    // it is given, so it is given the program's name alone: nothing on the command line changes
    // the program. The desktop's choices still come through the environment (DISPLAY, ...).
    int nameOnlyCount = std::min(argc, 1);
    char *nameOnly[] = {argv[0], nullptr}; // argv[0] is null when argc is 0
    QApplication application(nameOnlyCount, nameOnly);
    QApplication::setApplicationName(quenvo::ApplicationTitle(QApplication::applicationFilePath()));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quenvo.Quenvo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quenvo/MAINICON")));

    quenvo::AudioThreadPriority audioPriority(QDBusConnection::systemBus());
    quenvo::PulseToneSink sink(
        [&audioPriority](pid_t audioThread) { audioPriority.raise(audioThread); });
    sink.open(); // ready before the first lighting, so its first tone comes at once
    quenvo::SystemClock clock;
    quenvo::QtAlarm alarm;
    quenvo::DesktopSuspendBlocker suspendBlocker(QDBusConnection::sessionBus(),
                                                 QDBusConnection::systemBus());
    quenvo::DesktopUrlOpener urlOpener;
    quenvo::TForm1 Form1(sink, clock, alarm, suspendBlocker, urlOpener);
    quenvo::WindowDestroyedWatch destroyedWatch(Form1);
    Form1.show();
    QApplication::exec();
    return 0;
}
