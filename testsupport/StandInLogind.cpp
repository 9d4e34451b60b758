/*
 * Answers each D-Bus Inhibit with the writing end of a fresh pipe and watches its reading end
 * until every copy of the writing end is closed, then closes that end and counts it in `released`.
 * The destructor closes reading ends still watched.
 */
#include "testsupport/StandInLogind.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace quenvo::testing {

StandInLogind::~StandInLogind()
{
    for (const int readEnd : std::as_const(m_readEnds))
        ::close(readEnd);
}

bool StandInLogind::registerOn(QDBusConnection bus)
{
    return bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                              QDBusConnection::ExportAllSlots)
        && bus.registerService(QStringLiteral("org.freedesktop.login1"));
}

QDBusUnixFileDescriptor StandInLogind::Inhibit(const QString &what, const QString &who,
                                               const QString &why, const QString &mode)
{
    inhibitions << QStringList {what, who, why, mode};
    int ends[2];
    // When no pipe can be made, the call stays noted in `inhibitions` but gets an invalid
    // descriptor.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    const int readEnd = ends[0];
    m_readEnds << readEnd;
    // Nothing is ever written: the reading end wakes only when the last writing end closes.
    auto *notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier, readEnd] {
        notifier->deleteLater();
        // A reading end at end of file stays readable, so without this the notifier would fire
        // again before its deletion.
        notifier->setEnabled(false);
        m_readEnds.removeOne(readEnd);
        ::close(readEnd);
        ++released;
    });
    QDBusUnixFileDescriptor lock(ends[1]); // a copy of its own
    ::close(ends[1]);
    return lock;
}

} // namespace quenvo::testing
