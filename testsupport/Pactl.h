#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace quenvo::testing {

// Runs pactl against the sound server `environment` names. Returns an error message, or an empty
// string; what pactl printed goes to `output` when it succeeds.
QString runPactl(const QProcessEnvironment &environment, const QStringList &arguments,
                 QString *output = nullptr);

} // namespace quenvo::testing
