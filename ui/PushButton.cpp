#include "ui/PushButton.h"

#include <QKeyEvent>

namespace quenvo {

void PushButton::keyPressEvent(QKeyEvent *event)
{
    // Enter on the keypad comes with the keypad modifier; it presses the button all the same.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace quenvo
