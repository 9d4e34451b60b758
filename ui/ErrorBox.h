#pragma once

#include <QString>

#include <exception>

namespace quenvo {

// The one place errors reach the user: a modal box with an error icon, an OK button and the
// application's title as caption.
void showErrorBox(const QString &message);

// Runs an event handler so that nothing it throws reaches Qt's event loop: the error is shown
// and the loop goes on. False when the handler failed.
template<typename Handler> bool runGuarded(Handler &&handler) noexcept
{
    try {
        handler();
        return true;
    } catch (const std::exception &error) {
        showErrorBox(QString::fromUtf8(error.what()));
    } catch (...) {
        showErrorBox(QStringLiteral("Unexpected error"));
    }
    return false;
}

} // namespace quenvo
