/*
 * Blanking out only skips painting, so the label keeps its place and text. Only real changes
 * repaint and signal.
 */
#include "ui/BlinkingLabel.h"

namespace quenvo {

void BlinkingLabel::setBlankedOut(bool blankedOut)
{
    if (blankedOut == m_blankedOut)
        return;
    m_blankedOut = blankedOut;
    update();
    emit blankedOutChanged(blankedOut);
}

void BlinkingLabel::paintEvent(QPaintEvent *event)
{
    if (!m_blankedOut)
        QLabel::paintEvent(event);
}

} // namespace quenvo
