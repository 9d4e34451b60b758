#include "platform/QuietAudioLibraries.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quenvo {

namespace {

void ignoreAlsa(const char *, int, const char *, int, const char *, ...) { }
void ignoreJack(const char *) { }

} // namespace

void quietAudioLibraries()
{
    snd_lib_error_set_handler(&ignoreAlsa);
    jack_set_error_function(&ignoreJack);
    jack_set_info_function(&ignoreJack);
}

StderrSilenced::StderrSilenced()
{
    std::fflush(stderr);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull < 0)
        return;
    m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (m_saved >= 0)
        ::dup2(devNull, STDERR_FILENO);
    ::close(devNull);
}

StderrSilenced::~StderrSilenced()
{
    if (m_saved < 0)
        return;
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
}

} // namespace quenvo
