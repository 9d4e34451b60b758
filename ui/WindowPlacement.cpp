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

// Places the window again as it is first shown, and as it moves or changes size after that until
// the window system has told the size of its frame. An X window manager draws the frame once the
// window is mapped: at first show the frame may still be the window alone, a title bar short.
// A maximised or full-screen window is left alone.
class PlaceUntilFramed : public QObject
{
public:
    PlaceUntilFramed(QWidget *window, QPoint designed) : QObject(window), m_designed(designed)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        m_shown = m_shown || type == QEvent::Show;
        if (!m_shown || (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize))
            return false;
        auto *window = static_cast<QWidget *>(watched);
        const QRect frame = window->frameGeometry();
        if (frame.size() != m_placedFrameSize
            && !(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
            m_placedFrameSize = frame.size();
            place(window, m_designed);
        }
        if (frame != window->geometry()) { // the frame is known: the user moves it from here
            window->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QPoint m_designed;
    bool m_shown = false; // moves before that are the window's own, while it is placed
    QSize m_placedFrameSize;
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
    new PlaceUntilFramed(window, designed);
}

} // namespace quenvo
