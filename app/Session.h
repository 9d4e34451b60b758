#pragma once

#include "app/WindowDestroyedWatch.h"
#include "tone/Coil.h"
#include "ui/MainWindow.h"

namespace quenvo {

class Alarm;
class Clock;
class SuspendBlocker;
class ToneSink;
class UrlOpener;

// One run of the program: the coil and its window, on the system pieces it is given.
class Session
{
public:
    Session(ToneSink &sink, const Clock &clock, Alarm &alarm, SuspendBlocker &suspendBlocker,
            UrlOpener &urlOpener);

    Coil &coil() { return m_coil; }
    MainWindow &window() { return m_window; }

    // Shows the window and runs the event loop until the window closes, however it is closed;
    // then the home page opens, once, as the window goes.
    int exec();

private:
    Coil m_coil;
    MainWindow m_window;
    WindowDestroyedWatch m_destroyedWatch {m_window};
};

} // namespace quenvo
