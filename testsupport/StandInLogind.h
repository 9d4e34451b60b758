#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>

namespace quenvo::testing {

// logind's Inhibit, as far as a program that holds off suspending sees it: each call is noted
// and answered with the writing end of a pipe, whose closing (by every holder) is noted in turn.
class StandInLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~StandInLogind() override;

    // Takes logind's name and path on `bus`; false when either is taken.
    bool registerOn(QDBusConnection bus);

    QList<QStringList> inhibitions; // what, who, why, mode
    int released = 0; // locks closed by every holder

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode);

private:
    QList<int> m_readEnds; // of the locks still held
};

} // namespace quenvo::testing
