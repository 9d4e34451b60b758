#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace quenvo::testing {

// Runs a sound server's client tool (pactl, pw-metadata, ...) against the server `environment`
// names. Returns an error message, or an empty string; what it printed goes to `output` when it
// succeeds.
QString runSoundClient(const QString &program, const QProcessEnvironment &environment,
                       const QStringList &arguments, QString *output = nullptr);

inline QString runPactl(const QProcessEnvironment &environment, const QStringList &arguments,
                        QString *output = nullptr)
{
    return runSoundClient(QStringLiteral("pactl"), environment, arguments, output);
}

} // namespace quenvo::testing
