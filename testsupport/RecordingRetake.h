#pragma once

#include "testsupport/Tolerances.h"

#include <QString>
#include <QTest>

namespace quenvo::testing {

// A run whose recording lost samples measured nothing: it is taken again, and the test fails only
// when every recording of it lost samples. `run(&lost)` checks one run, unless its recording lost
// samples: then `lost` says what.
template<typename Run> void retakeWhileRecordingLost(Run run)
{
    for (int attempt = 1; attempt <= kRecordingAttempts; ++attempt) {
        QString lost;
        run(&lost);
        if (lost.isEmpty() || QTest::currentTestFailed())
            return;
        qInfo("%s; taken again", qPrintable(lost));
        if (attempt == kRecordingAttempts)
            QFAIL(qPrintable(lost));
    }
}

} // namespace quenvo::testing
