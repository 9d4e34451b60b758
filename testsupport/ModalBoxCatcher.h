#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace quenvo::testing {

// Answers the modal boxes that open while it lives: records caption, text and icon, then runs
// an optional action inside the box's own event loop and presses OK.
class ModalBoxCatcher : public QObject
{
public:
    struct Box
    {
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    explicit ModalBoxCatcher(std::function<void()> whileOpen = {})
        : m_whileOpen(std::move(whileOpen))
    {
        connect(&m_poll, &QTimer::timeout, this, &ModalBoxCatcher::answer);
        m_poll.start(5);
    }

    QList<Box> boxes;

private:
    void answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        boxes.append({box->windowTitle(), box->text(), box->icon()});
        if (m_whileOpen)
            m_whileOpen();
        box->button(QMessageBox::Ok)->click();
    }

    std::function<void()> m_whileOpen;
    QTimer m_poll;
};

} // namespace quenvo::testing
