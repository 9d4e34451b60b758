#pragma once

#include <QObject>

namespace quenvo {

// On controls that have no use for the arrow keys (push buttons, radio buttons), Right and Down
// move the focus to the next control of the same parent in tab order, Left and Up to the
// previous one, tab stop or not. A radio button that gets the focus this way is checked.
class ArrowKeyNavigation : public QObject
{
public:
    using QObject::QObject;

    // Installs itself on `control`.
    void watch(QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace quenvo
