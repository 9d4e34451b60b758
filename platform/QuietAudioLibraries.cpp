/*
 * Silences the sound libraries' messages. ALSA's and JACK's hooks are pointed at empty functions,
 * and stderr is sent to /dev/null by a counted, mutex-guarded guard: the first instance saves the
 * real stderr and the last restores it. printToConsole writes past the redirection to the saved
 * descriptor.
 */
#include "platform/QuietAudioLibraries.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace quenvo {

namespace {

void ignoreAlsa(const char *, int, const char *, int, const char *, ...) { }
void ignoreJack(const char *) { }

// The file descriptor table is the process's: one silencing for all.
std::mutex g_silencing;
int g_silencedCount = 0; // guarded by g_silencing
int g_console = -1; // the real stderr while silenced; guarded by g_silencing

} // namespace

void quietAudioLibraries()
{
    snd_lib_error_set_handler(&ignoreAlsa);
    jack_set_error_function(&ignoreJack);
    jack_set_info_function(&ignoreJack);
}

StderrSilenced::StderrSilenced()
{
    const std::lock_guard lock(g_silencing);
    // Only the first of overlapping guards redirects; later ones only count.
    if (g_silencedCount++ > 0)
        return;
    std::fflush(stderr);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull < 0)
        return;
    // If the duplicate fails, stderr stays as it was and g_console stays negative, so the
    // destructor restores nothing.
    g_console = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (g_console >= 0)
        ::dup2(devNull, STDERR_FILENO);
    ::close(devNull);
}

StderrSilenced::~StderrSilenced()
{
    const std::lock_guard lock(g_silencing);
    if (--g_silencedCount > 0 || g_console < 0)
        return;
    std::fflush(stderr);
    ::dup2(g_console, STDERR_FILENO);
    ::close(g_console);
    g_console = -1;
}

void printToConsole(const char *line)
{
    const std::lock_guard lock(g_silencing);
    // Flushed first, so that anything stdio still holds for stderr goes out before this line.
    std::fflush(stderr);
    writeAll(g_console >= 0 ? g_console : STDERR_FILENO, line, std::strlen(line));
}

void writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        // Interrupted writes are retried; any other error or a zero-byte write ends the loop with
        // the rest unwritten.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace quenvo
