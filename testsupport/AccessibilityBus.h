#pragma once

#include "testsupport/PrivateBus.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

namespace quenvo::testing {

// The one call of a desktop's accessibility bus launcher: where the accessibility bus is.
class AccessibilityBusLauncher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")

public:
    explicit AccessibilityBusLauncher(QString address) : m_address(std::move(address)) { }

public slots:
    QString GetAddress() const { return m_address; }

private:
    QString m_address;
};

// A session bus of the test's own that offers itself as the accessibility bus, as a desktop's
// bus launcher does: a program started in its environment (setFor) joins it with its
// accessibility bridge, and the test presses the program's buttons from there by their accessible
// names, as a screen reader would. That needs no input device, so it reaches a window on a
// compositor that has none. The bus stops as this object goes.
class AccessibilityBus
{
public:
    // Returns once the bus takes clients; an error message otherwise.
    QString start();
    // A program's session bus, with its accessibility on although no screen reader asked.
    void setFor(QProcessEnvironment &environment) const;

    // Waits until the process `pid` shows a button named `name`, and presses it. Returns an
    // error message, or an empty string.
    QString pressButton(qint64 pid, const QString &name);

private:
    PrivateBus m_bus;
    std::unique_ptr<AccessibilityBusLauncher> m_launcher; // gone before the bus
};

} // namespace quenvo::testing
