#pragma once

#include "tone/SuspendBlocker.h"

#include <QStringList>

namespace quenvo::testing {

// Notes what the desktop would have been asked, in order.
class RecordingSuspendBlocker final : public SuspendBlocker
{
public:
    void keepAwake() override { calls << QStringLiteral("keep awake"); }
    void allowSleep() override { calls << QStringLiteral("allow sleep"); }

    QStringList calls;
};

} // namespace quenvo::testing
