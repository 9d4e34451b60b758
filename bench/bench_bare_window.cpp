// The yardstick for bench_startup: a Qt Widgets window of the coil's size at the coil's place,
// with nothing in it. Each option adds one thing the coil's window has, to see what it costs:
//   bench_bare_window [--latin-text] [--text] [--picture FILE] [--icon FILE]
//   --latin-text    a label with Latin letters and digits (the font set-up and one font)
//   --text          a label with Chinese text (as well the fallback to a font that has it)
//   --picture FILE  a label showing the picture read from FILE
//   --icon FILE     the application's icon read from FILE

#include "ui/WindowDesign.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bench_bare_window"));
    // The coil's window's size at 96 dpi, where it puts itself.
    window.setFixedSize(quenvo::design::kClientSize);
    window.move(quenvo::design::kWindowPosition);
    const QStringList arguments = QApplication::arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &option = arguments[i];
        const bool hasFile = i + 1 < arguments.size();
        if (option == u"--latin-text") {
            auto *label = new QLabel(QStringLiteral("Quenvo 300"), &window);
            label->move(16, 17);
        } else if (option == u"--text") {
            auto *label = new QLabel(QStringLiteral("点燃了..."), &window);
            label->move(16, 48);
        } else if (option == u"--picture" && hasFile) {
            auto *label = new QLabel(&window);
            label->setPixmap(QPixmap(arguments[++i]));
            label->move(176, 24);
        } else if (option == u"--icon" && hasFile) {
            QApplication::setWindowIcon(QIcon(arguments[++i]));
        } else {
            std::fprintf(stderr,
                         "usage: bench_bare_window [--latin-text] [--text] [--picture FILE] "
                         "[--icon FILE]\n");
            return 1;
        }
    }
    window.show();
    return QApplication::exec();
}
