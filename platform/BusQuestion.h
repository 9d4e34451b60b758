#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QObject>

namespace quenvo {

// Sends `question` on `bus` without waiting. `handler` takes the answer on `context`'s thread
// when it comes, or at once, as an error, from a bus that is not there; an answer coming after
// `context` is gone is dropped.
template<typename Handler>
void askOnBus(const QDBusConnection &bus, const QDBusMessage &question, QObject *context,
              Handler handler)
{
    if (!bus.isConnected()) {
        handler(QDBusPendingCall::fromError(
            QDBusError(QDBusError::Disconnected, QStringLiteral("not connected"))));
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(question), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [handler](QDBusPendingCallWatcher *answered) {
                         answered->deleteLater();
                         handler(*answered);
                     });
}

} // namespace quenvo
