#pragma once

namespace quenvo {

// PortAudio prints its failed checks ("Expression '…' failed in '…', line: …") on stderr, also
// from its audio thread as a sound server goes away, where nothing can be silenced around a
// call. While one lives, stderr passes through a small process of its own that drops those lines
// and forwards the rest as they come, so the program's and Qt's warnings still reach the console.
// Being a process, it forwards what was written even if this one ends abruptly; it ends once no
// process writes to it any more.
class PortAudioNoiseFilter
{
public:
    PortAudioNoiseFilter();
    // Stderr is what it was before.
    ~PortAudioNoiseFilter();
    PortAudioNoiseFilter(const PortAudioNoiseFilter &) = delete;
    PortAudioNoiseFilter &operator=(const PortAudioNoiseFilter &) = delete;

private:
    int m_console = -1; // stderr as it was, while filtered
};

// Whether a line (without its newline) is one of PortAudio's failed checks.
bool isPortAudioNoise(const char *line, unsigned long length);

} // namespace quenvo
