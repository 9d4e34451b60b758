/*
 * Decides in a test's setup whether both private sound servers can run: it fails or skips through
 * QTest when either is missing, and otherwise clears away what runs stopped by force left behind.
 */
#include "testsupport/BothSoundServers.h"

#include "testsupport/PrivatePipeWire.h"
#include "testsupport/PrivateSoundServer.h"

#include <QTest>

namespace quenvo::testing {

void prepareBothSoundServers()
{
    if (!PrivateSoundServer::installed() || !PrivatePipeWire::installed()) {
        // Only the exact value 1 turns a missing server into a failure.
        if (qEnvironmentVariable("QUENVO_REQUIRE_SOUND") == u"1")
            QTest::qFail(
                "QUENVO_REQUIRE_SOUND=1 but a sound server is missing (scripts/setup test)",
                __FILE__, __LINE__);
        else
            QTest::qSkip("pulseaudio or pipewire is missing (scripts/setup test)", __FILE__,
                         __LINE__);
        return;
    }
    PrivateSoundServer::removeAbandoned();
}

} // namespace quenvo::testing
