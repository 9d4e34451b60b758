#pragma once

namespace quenvo::testing {

// For the initTestCase() of a test that plays through both private sound servers: fails the test
// when one of them is missing where sound is required (QUENVO_REQUIRE_SOUND=1), skips it
// otherwise, and clears away what runs that were stopped by force left behind.
void prepareBothSoundServers();

} // namespace quenvo::testing
