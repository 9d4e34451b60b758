/*
 * Sets a widget's text colour through its palette's window-text role, and names pure blue and pure
 * red.
 */
#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace quenvo {

inline const QColor clBlue(0, 0, 255);
inline const QColor clRed(255, 0, 0);

inline void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace quenvo
