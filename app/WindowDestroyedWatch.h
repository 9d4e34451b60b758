#pragma once

#include <QAbstractNativeEventFilter>

class QWidget;

namespace quenvo {

// Closes a window that the X server destroyed at another client's request (one closing it by
// force): Qt would go on as if it were still there, and the program would run on without one.
class WindowDestroyedWatch : public QAbstractNativeEventFilter
{
public:
    explicit WindowDestroyedWatch(QWidget &window);
    ~WindowDestroyedWatch() override;
    WindowDestroyedWatch(const WindowDestroyedWatch &) = delete;
    WindowDestroyedWatch &operator=(const WindowDestroyedWatch &) = delete;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QWidget &m_window;
};

} // namespace quenvo
