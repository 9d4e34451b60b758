#pragma once

#include "tone/SuspendBlocker.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

class QDBusMessage;

namespace quenvo {

// Keeps the machine from suspending through the desktop portal on the session bus, or where no
// portal answers, through logind on the system bus. Only suspending is held off: the screen saver
// and the lock are the user's. Every call is asynchronous; the answers arrive on this object's
// thread. A bus that is not there, or refuses, leaves the machine as it was, and says nothing.
class DesktopSuspendBlocker final : public QObject, public SuspendBlocker
{
    Q_OBJECT

public:
    DesktopSuspendBlocker(const QDBusConnection &sessionBus, const QDBusConnection &systemBus,
                          QObject *parent = nullptr);
    // Lets the machine sleep. An answer still on its way is dropped; what it would have held
    // ends with this process's bus connection.
    ~DesktopSuspendBlocker() override;
    DesktopSuspendBlocker(const DesktopSuspendBlocker &) = delete;
    DesktopSuspendBlocker &operator=(const DesktopSuspendBlocker &) = delete;

    void keepAwake() override;
    void allowSleep() override;

    // Whether a question to either bus is still unanswered.
    bool waitingForAnswer() const { return m_asking; }

private:
    template<typename Handler>
    void ask(const QDBusConnection &bus, const QDBusMessage &question, Handler handler);
    void askPortal();
    void askLogind();
    void release();

    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    bool m_wanted = false; // the coil is lit
    bool m_asking = false; // one question at a time; the answer is held or closed as m_wanted says
    QString m_portalRequest; // the portal's handle while it holds off suspending, else empty
    QDBusUnixFileDescriptor m_logindLock; // logind holds off suspending while this is open
};

} // namespace quenvo
