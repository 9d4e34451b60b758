#pragma once

#include <cstddef>

namespace quenvo {

// The sound libraries report every device they probe on stderr. Routes their messages nowhere;
// idempotent.
void quietAudioLibraries();

// Sends stderr to /dev/null for as long as one lives; they may overlap, on any thread.
// PortAudio prints its failed checks there, from the audio thread too when the device goes away.
class StderrSilenced
{
public:
    StderrSilenced();
    ~StderrSilenced();
    StderrSilenced(const StderrSilenced &) = delete;
    StderrSilenced &operator=(const StderrSilenced &) = delete;
};

// Writes a line to the console's stderr, silenced or not.
void printToConsole(const char *line);

// Writes all of `data` to a file descriptor, through interruptions; stops at an error. Only
// system calls, so a forked child may use it too.
void writeAll(int fd, const char *data, std::size_t size);

} // namespace quenvo
