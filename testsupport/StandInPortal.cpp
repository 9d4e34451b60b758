/*
 * Answers each Inhibit with a request object exported at a numbered handle on the bus kept by
 * registerOn, which must come first; a Close on that request appends its handle to `closed`.
 */
#include "testsupport/StandInPortal.h"

#include <utility>

namespace quenvo::testing {

class StandInPortalRequest : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    // Holds a reference to the portal's `closed` list, so it must not outlive the portal.
    StandInPortalRequest(QStringList &closed, QString handle)
        : m_closed(closed), m_handle(std::move(handle))
    { }

public slots:
    void Close() { m_closed << m_handle; }

private:
    QStringList &m_closed;
    QString m_handle;
};

bool StandInPortal::registerOn(QDBusConnection bus)
{
    m_bus = bus;
    return m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                QDBusConnection::ExportAllSlots)
        && m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

QDBusObjectPath StandInPortal::Inhibit(const QString &window, uint flags,
                                       const QVariantMap &options)
{
    // Handles count from 1 by the Inhibits before: the third call gets .../request/3.
    const QString handle
        = QStringLiteral("/org/freedesktop/portal/desktop/request/%1").arg(inhibitions.size() + 1);
    // The portal owns every request until it goes, so the reference to `closed` stays valid.
    auto &request = m_requests.emplace_back(std::make_unique<StandInPortalRequest>(closed, handle));
    m_bus.registerObject(handle, request.get(), QDBusConnection::ExportAllSlots);
    inhibitions.push_back({window, flags, options, handle});
    return QDBusObjectPath(handle);
}

} // namespace quenvo::testing

#include "StandInPortal.moc"
