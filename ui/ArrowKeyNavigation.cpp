/*
 * Moves the focus between controls of one parent with the arrow keys. watch installs this object
 * as an event filter. eventFilter turns Right and Down into forward, and Left and Up into back.
 * sibling walks the focus chain that way to the first control able to take focus.
 */
#include "ui/ArrowKeyNavigation.h"

#include <QKeyEvent>
#include <QRadioButton>
#include <QWidget>

namespace quenvo {

namespace {

bool canTakeFocus(const QWidget *widget)
{
    // Only NoFocus excludes a control, so one that takes focus by click but is not a tab stop
    // still counts.
    return widget->focusPolicy() != Qt::NoFocus && widget->isEnabled()
        && widget->isVisibleTo(widget->window());
}

QWidget *sibling(QWidget *from, bool forward)
{
    // The walk ends back at `from`, so a control with no such sibling yields null.
    for (QWidget *w = forward ? from->nextInFocusChain() : from->previousInFocusChain(); w != from;
         w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (w->parentWidget() == from->parentWidget() && canTakeFocus(w))
            return w;
    }
    return nullptr;
}

} // namespace

void ArrowKeyNavigation::watch(QWidget *control)
{
    control->installEventFilter(this);
}

bool ArrowKeyNavigation::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // An arrow pressed with any modifier but the keypad flag passes through untouched.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    bool forward = false;
    switch (key->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        forward = true;
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        break;
    default:
        return false;
    }
    QWidget *next = sibling(static_cast<QWidget *>(watched), forward);
    // The key is still consumed, so an arrow at the end does nothing else.
    if (!next)
        return true;
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (auto *radio = qobject_cast<QRadioButton *>(next))
        radio->setChecked(true);
    return true;
}

} // namespace quenvo
