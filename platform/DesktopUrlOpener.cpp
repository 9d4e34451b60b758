#include "platform/DesktopUrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace quenvo {

namespace {
void discard(QtMsgType, const QMessageLogContext &, const QString &) { }
} // namespace

void DesktopUrlOpener::open(const QUrl &url)
{
    // The address is a courtesy: when no browser answers there is nothing to tell the user, and
    // Qt's warning about it would only clutter the console.
    const QtMessageHandler previous = qInstallMessageHandler(&discard);
    QDesktopServices::openUrl(url);
    qInstallMessageHandler(previous);
}

} // namespace quenvo
