#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace quenvo {

// Where a window designed to stand at `designed` (its frame's top-left corner) goes on a screen
// whose free area is `available`: at `designed` if its frame fits there, else moved just enough
// to fit. A frame larger than the area keeps its top-left corner inside, where the title bar and
// the first controls are.
QPoint placeInside(QPoint designed, QSize frameSize, const QRect &available);

// Moves `window` to `designed` (its frame's top-left corner), kept inside the free area of the
// screen there as placeInside() says; once now, and again from the window's first show until the
// window system has told the size of its frame, which an X window manager does only after it.
void placeWindow(QWidget *window, QPoint designed);

} // namespace quenvo
