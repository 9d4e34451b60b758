#include "platform/PortAudioNoiseFilter.h"

#include "platform/QuietAudioLibraries.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quenvo {

namespace {

constexpr char kCheckStart[] = "Expression '";
constexpr char kCheckPlace[] = "' failed in '";

// Runs in the forked process, which shares nothing with this one's threads: system calls and
// plain code only, no allocation. Reads lines from stdin and writes those to keep to stderr.
[[noreturn]] void forwardLines()
{
    char buffer[8192];
    std::size_t held = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer + held, sizeof buffer - held);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        held += static_cast<std::size_t>(got);
        std::size_t start = 0;
        for (std::size_t i = start; i < held; ++i) {
            if (buffer[i] != '\n')
                continue;
            if (!isPortAudioNoise(buffer + start, i - start))
                writeAll(STDERR_FILENO, buffer + start, i + 1 - start);
            start = i + 1;
        }
        if (start == 0 && held == sizeof buffer) {
            writeAll(STDERR_FILENO, buffer, held); // a line longer than the buffer is kept
            held = 0;
            continue;
        }
        std::memmove(buffer, buffer + start, held - start);
        held -= start;
    }
    writeAll(STDERR_FILENO, buffer, held);
    ::_exit(0);
}

} // namespace

bool isPortAudioNoise(const char *line, unsigned long length)
{
    const std::size_t startLength = sizeof kCheckStart - 1;
    const std::size_t placeLength = sizeof kCheckPlace - 1;
    if (length < startLength + placeLength || std::memcmp(line, kCheckStart, startLength) != 0)
        return false;
    for (std::size_t i = startLength; i + placeLength <= length; ++i) {
        if (std::memcmp(line + i, kCheckPlace, placeLength) == 0)
            return true;
    }
    return false;
}

PortAudioNoiseFilter::PortAudioNoiseFilter()
{
    int lines[2];
    if (::pipe2(lines, O_CLOEXEC) != 0)
        return;
    std::fflush(stderr);
    // Twice forked, so that the filter is nobody's child here: it may outlive this object.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::fork() != 0)
            ::_exit(0);
        ::signal(SIGINT, SIG_IGN); // it ends when its writers do, after forwarding their last words
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(lines[0], STDIN_FILENO);
        ::close(STDOUT_FILENO);
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
        forwardLines();
    }
    ::close(lines[0]);
    if (child < 0) {
        ::close(lines[1]);
        return;
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) { }
    m_console = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (m_console >= 0)
        ::dup2(lines[1], STDERR_FILENO);
    ::close(lines[1]);
}

PortAudioNoiseFilter::~PortAudioNoiseFilter()
{
    if (m_console < 0)
        return;
    std::fflush(stderr);
    ::dup2(m_console, STDERR_FILENO);
    ::close(m_console);
}

} // namespace quenvo
