#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace quenvo::testing {

// The desktop portal's Inhibit interface, as far as a program that holds off suspending sees it:
// each Inhibit is noted and answered with a request of its own, whose Close is noted in turn.
class StandInPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public:
    struct Inhibition
    {
        QString window;
        uint flags = 0;
        QVariantMap options;
        QString handle;
    };

    // Takes the portal's name and path on `bus`; false when either is taken.
    bool registerOn(QDBusConnection bus);

    std::vector<Inhibition> inhibitions;
    QStringList closed; // handles, once for every Close

public slots:
    QDBusObjectPath Inhibit(const QString &window, uint flags, const QVariantMap &options);

private:
    QDBusConnection m_bus {QString()};
    std::vector<std::unique_ptr<QObject>> m_requests;
};

} // namespace quenvo::testing
