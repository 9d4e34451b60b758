#include "app/WindowDestroyedWatch.h"

#include <QCoreApplication>
#include <QWidget>

#include <xcb/xproto.h>

namespace quenvo {

WindowDestroyedWatch::WindowDestroyedWatch(QWidget &window) : m_window(window)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowDestroyedWatch::~WindowDestroyedWatch()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowDestroyedWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY)
        return false;
    // Qt replaces the window's id whenever it destroys the window itself, so a destroyed window
    // that still carries the current id was destroyed by someone else.
    const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(message);
    if (m_window.internalWinId() != 0 && destroyed->window == m_window.internalWinId())
        m_window.close();
    return false;
}

} // namespace quenvo
