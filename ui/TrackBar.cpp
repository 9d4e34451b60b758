/*
 * Makes a horizontal slider's Up and Page Up lower its value, and Down and Page Down raise it.
 */
#include "ui/TrackBar.h"

#include <QKeyEvent>

namespace quenvo {

void TrackBar::keyPressEvent(QKeyEvent *event)
{
    SliderAction action = SliderNoAction;
    switch (event->key()) {
    case Qt::Key_Up:
        action = SliderSingleStepSub;
        break;
    case Qt::Key_Down:
        action = SliderSingleStepAdd;
        break;
    case Qt::Key_PageUp:
        action = SliderPageStepSub;
        break;
    case Qt::Key_PageDown:
        action = SliderPageStepAdd;
        break;
    // Left, Right and other keys keep QSlider's handling.
    default:
        QSlider::keyPressEvent(event);
        return;
    }
    triggerAction(action);
    event->accept();
}

} // namespace quenvo
