#pragma once

#include <QString>

namespace quenvo {

// Whether the window can be shown, asked before Qt is: Qt aborts with a page of plug-in
// diagnostics when the display server it picks does not answer. The X server of DISPLAY and the
// Wayland compositor of WAYLAND_DISPLAY are each tried with a connection. When QT_QPA_PLATFORM is
// set, its X11 and Wayland entries are dropped if their server does not answer; when it is not
// and only one of the two that are named answers, it is set to that one, so that Qt uses it.
//
// Returns an empty string when Qt can start, or why the window cannot be shown.
QString chooseDisplayPlatform();

} // namespace quenvo
