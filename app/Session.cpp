/*
 * Builds the coil on the given system pieces and its window on that coil, then runs the window's
 * event loop.
 */
#include "app/Session.h"

#include <QApplication>

namespace quenvo {

// m_coil is declared before m_window, so it is whole when the window receives it.
Session::Session(ToneSink &sink, const Clock &clock, Alarm &alarm, SuspendBlocker &suspendBlocker,
                 UrlOpener &urlOpener)
    : m_coil(sink, clock, alarm, suspendBlocker), m_window(m_coil, urlOpener)
{ }

int Session::exec()
{
    m_window.show();
    QApplication::exec();
    m_window.hide();
    m_window.openHomePage();
    return 0;
}

} // namespace quenvo
