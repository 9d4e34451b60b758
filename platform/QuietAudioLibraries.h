#pragma once

namespace quenvo {

// The sound libraries report every device they probe on stderr. Routes their messages nowhere;
// idempotent.
void quietAudioLibraries();

// Sends stderr to /dev/null for its lifetime: PortAudio prints its own failed checks there.
class StderrSilenced
{
public:
    StderrSilenced();
    ~StderrSilenced();
    StderrSilenced(const StderrSilenced &) = delete;
    StderrSilenced &operator=(const StderrSilenced &) = delete;

private:
    int m_saved = -1;
};

} // namespace quenvo
