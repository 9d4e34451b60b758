#include "ui/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace quenvo {

namespace {

// One axis of placeInside(): the far edge pulled in first, then the near one.
int inside(int at, int size, int start, int length)
{
    return std::max(std::min(at, start + length - size), start);
}

void place(QWidget *window, QPoint designed)
{
    const QScreen *screen = QGuiApplication::screenAt(designed);
    if (!screen)
        screen = window->screen(); // the designed point lies off every screen
    window->move(
        placeInside(designed, window->frameGeometry().size(), screen->availableGeometry()));
}

// Places the window again as it is first shown; a maximised or full-screen window is left alone.
class PlaceOnFirstShow : public QObject
{
public:
    PlaceOnFirstShow(QWidget *window, QPoint designed) : QObject(window), m_designed(designed)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *window = static_cast<QWidget *>(watched);
        if (!(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            place(window, m_designed);
        window->removeEventFilter(this);
        deleteLater();
        return false;
    }

private:
    QPoint m_designed;
};

} // namespace

QPoint placeInside(QPoint designed, QSize frameSize, const QRect &available)
{
    return {inside(designed.x(), frameSize.width(), available.x(), available.width()),
            inside(designed.y(), frameSize.height(), available.y(), available.height())};
}

void placeWindow(QWidget *window, QPoint designed)
{
    place(window, designed);
    new PlaceOnFirstShow(window, designed);
}

} // namespace quenvo
