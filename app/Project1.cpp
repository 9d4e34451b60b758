#include "app/ApplicationTitle.h"
#include "platform/DesktopUrlOpener.h"
#include "platform/PortAudioToneOutput.h"
#include "platform/QtPeriodicTimer.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <memory>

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

    quenvo::PortAudioToneOutput toneOutput;
    quenvo::DesktopUrlOpener urlOpener;
    quenvo::QtPeriodicTimer periodicTimer;
    auto Form1 = std::make_unique<quenvo::TForm1>(toneOutput, urlOpener, periodicTimer);
    Form1->show();
    QApplication::exec();

    Form1->hide();
    Form1.reset();
    return 0;
}
