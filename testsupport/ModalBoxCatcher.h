#pragma once

#include "ui/ErrorBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <cmath>
#include <functional>

namespace quenvo::testing {

// Answers the error boxes that open while it lives: records what each shows, then runs an
// optional action inside the box's own event loop and presses OK.
class ModalBoxCatcher : public QObject
{
public:
    struct Box
    {
        QString caption;
        QString text; // as the box draws it
        QMessageBox::Icon icon = QMessageBox::NoIcon; // Critical: the style's error icon
        QRect frame; // the box on the screen, its frame included
        QRect screenArea; // the part of its screen that windows may take
        QSize textSize; // the text as laid out: its widest line and its height, in pixels
        QSize viewSize; // what shows of it without scrolling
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
        auto *box = qobject_cast<ErrorBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        boxes.append(Box {});
        describe(*box, boxes.back());
        if (m_whileOpen)
            m_whileOpen();
        auto *buttons = box->findChild<QDialogButtonBox *>();
        if (buttons && buttons->button(QDialogButtonBox::Ok))
            buttons->button(QDialogButtonBox::Ok)->click();
        else
            box->reject();
        QVERIFY2(buttons, "the box has no OK button");
    }

    static void describe(const ErrorBox &box, Box &seen)
    {
        seen.caption = box.windowTitle();
        seen.frame = box.frameGeometry();
        seen.screenArea = box.screen()->availableGeometry();
        const auto *text = box.findChild<QTextEdit *>(QStringLiteral("errorText"));
        const auto *icon = box.findChild<QLabel *>(QStringLiteral("errorIcon"));
        QVERIFY2(text && icon, "the box has no text or no icon");
        seen.text = text->document()->toRawText();
        seen.textSize = QSize(static_cast<int>(std::ceil(text->document()->idealWidth())),
                              static_cast<int>(std::ceil(text->document()->size().height())));
        seen.viewSize = text->viewport()->size();
        const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        const QImage critical = box.style()
                                    ->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, &box)
                                    .pixmap(QSize(size, size), box.devicePixelRatio())
                                    .toImage();
        if (!icon->pixmap().isNull() && icon->pixmap().toImage() == critical)
            seen.icon = QMessageBox::Critical;
    }

    std::function<void()> m_whileOpen;
    QTimer m_poll;
};

} // namespace quenvo::testing
