#include "platform/DesktopUrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace quenvo {

void DesktopUrlOpener::open(const QUrl &url)
{
    // Nothing to tell the user when no browser answers: the address is a courtesy.
    QDesktopServices::openUrl(url);
}

} // namespace quenvo
