/*
 * Holds off system suspend while it is wanted. The portal's Inhibit on the session bus is tried
 * first, and logind's Inhibit on the system bus only after the portal answers with an error.
 * m_wanted keeps the latest wish and m_asking marks an open question. Each answer checks m_wanted
 * as it arrives, so an allowSleep that comes while a reply is on its way still ends with nothing
 * held. release() drops whichever hold exists: a Close call to the portal's request object, or
 * this object's copy of the logind descriptor.
 */
#include "platform/DesktopSuspendBlocker.h"
#include "platform/BusQuestion.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingReply>

#include <utility>

namespace quenvo {

namespace {

const QString kReason = QStringLiteral("Quenvo is lit");

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");
constexpr quint32 kPortalSuspendFlag = 4; // not 8, idle: the screen saver stays the user's

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

DesktopSuspendBlocker::DesktopSuspendBlocker(const QDBusConnection &sessionBus,
                                             const QDBusConnection &systemBus, QObject *parent)
    : QObject(parent), m_sessionBus(sessionBus), m_systemBus(systemBus)
{ }

DesktopSuspendBlocker::~DesktopSuspendBlocker()
{
    // Clears m_wanted and releases; answers still on their way are dropped with this object as
    // their context.
    allowSleep();
}

void DesktopSuspendBlocker::keepAwake()
{
    m_wanted = true;
    // Nothing new to ask while a question is open or a hold is in place; the pending answer acts
    // on m_wanted when it comes.
    if (m_asking || !m_portalRequest.isEmpty() || m_logindLock.isValid())
        return;
    askPortal();
}

void DesktopSuspendBlocker::allowSleep()
{
    m_wanted = false;
    release();
}

// Notes that a question is open until its answer, or the error of a bus that is not there.
template<typename Handler>
void DesktopSuspendBlocker::ask(const QDBusConnection &bus, const QDBusMessage &question,
                                Handler handler)
{
    // Set before sending: on a disconnected bus askOnBus runs the handler at once, and the handler
    // clears it again.
    m_asking = true;
    askOnBus(bus, question, this, [this, handler](const QDBusPendingCall &answer) {
        m_asking = false;
        handler(answer);
    });
}

void DesktopSuspendBlocker::askPortal()
{
    QDBusMessage inhibit = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, kPortalInhibit, QStringLiteral("Inhibit"));
    // An empty parent window, the suspend-only flag, and the reason in the options map.
    inhibit << QString() << kPortalSuspendFlag << QVariantMap {{QStringLiteral("reason"), kReason}};
    ask(m_sessionBus, inhibit, [this](const QDBusPendingCall &answer) {
        const QDBusPendingReply<QDBusObjectPath> reply = answer;
        if (reply.isError()) {
            // Falls back to logind only if the coil is still lit when the portal's error arrives.
            if (m_wanted)
                askLogind();
            return;
        }
        // Kept even when no longer wanted, so that release() can close the request the portal just
        // made.
        m_portalRequest = reply.value().path();
        if (!m_wanted)
            release(); // out already by the time the portal answered
    });
}

void DesktopSuspendBlocker::askLogind()
{
    QDBusMessage inhibit = QDBusMessage::createMethodCall(
        kLogindService, kLogindPath, kLogindManager, QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep") << QStringLiteral("Quenvo") << kReason
            << QStringLiteral("block");
    ask(m_systemBus, inhibit, [this](const QDBusPendingCall &answer) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = answer;
        if (reply.isError() || !m_wanted)
            return; // a lock not taken is closed as it goes
        m_logindLock = reply.value();
    });
}

void DesktopSuspendBlocker::release()
{
    if (!m_portalRequest.isEmpty()) {
        // Nothing to wait for: a request that is gone already is as good as closed.
        m_sessionBus.send(QDBusMessage::createMethodCall(kPortalService,
                                                         std::exchange(m_portalRequest, {}),
                                                         kPortalRequest, QStringLiteral("Close")));
    }
    // Drops the held descriptor, if any; logind's hold lasts only while it is open.
    m_logindLock = QDBusUnixFileDescriptor();
}

} // namespace quenvo
