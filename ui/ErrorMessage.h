#pragma once

#include <QString>

namespace quenvo {

// The message as an error box shows it: a full stop is added when the last character sorts after
// "." (so "'abc' is not a valid integer value" gets one and "Stop." or "(1)" do not).
QString withFullStop(const QString &message);

} // namespace quenvo
