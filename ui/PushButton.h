#pragma once

#include <QPushButton>

namespace quenvo {

// A push button that Enter presses as well as Space, when it has the focus. No button of the
// window is a default button, so Enter never reaches one that lacks the focus.
class PushButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace quenvo
