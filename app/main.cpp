/*
 * Starts the program. When no display answers, it exits with status 1 and writes the reason to
 * stderr. Otherwise it names the application from its executable, builds the sound, clock, timer,
 * suspend-blocker and browser pieces, and hands them to one Session whose exec gives the exit
 * status.
 */
#include "app/ApplicationTitle.h"
#include "app/DisplayPlatform.h"
#include "app/Session.h"
#include "platform/DesktopSuspendBlocker.h"
#include "platform/DesktopUrlOpener.h"
#include "platform/PortAudioToneSink.h"
#include "platform/QtAlarm.h"
#include "platform/SystemClock.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Runs before QApplication exists, because it may set QT_QPA_PLATFORM, which Qt reads as it
    // starts.
    if (const QString problem = quenvo::chooseDisplayPlatform(); !problem.isEmpty()) {
        std::fprintf(stderr, "quenvo: %s\n", problem.toLocal8Bit().constData());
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
    quenvo::DesktopSuspendBlocker suspendBlocker(QDBusConnection::sessionBus(),
                                                 QDBusConnection::systemBus());
    quenvo::DesktopUrlOpener urlOpener;
    quenvo::Session session(sink, clock, alarm, suspendBlocker, urlOpener);
    return session.exec();
}
