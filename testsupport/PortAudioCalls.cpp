/*
 * Tallies the PortAudio calls the program makes, noting whether the UI thread made each one and
 * which threads made them, by name. The linker sends each call to a __wrap_ function, which goes
 * through noted(). noted() records the call in the tally, guarded by a mutex, and then calls the
 * __real_ original. portAudioCalls() returns the tally as it stands.
 */
#include "testsupport/PortAudioCalls.h"

#include <QCoreApplication>
#include <QThread>

#include <portaudio.h>

#include <mutex>

namespace quenvo::testing {

namespace {

std::mutex g_callsMutex;
PortAudioCalls g_calls; // guarded by g_callsMutex

void note(const char *function)
{
    const QThread *const thread = QThread::currentThread();
    const QCoreApplication *const application = QCoreApplication::instance();
    // Without a QCoreApplication, no call counts as the UI thread's.
    const bool onUiThread = application && application->thread() == thread;
    const QString name = onUiThread      ? QStringLiteral("the UI thread")
        : thread->objectName().isEmpty() ? QStringLiteral("an unnamed thread")
                                         : thread->objectName();
    // The name is worked out before locking, so the mutex covers only the tally.
    const std::lock_guard lock(g_callsMutex);
    ++g_calls.count;
    // onUiThread keeps every call, repeats included, while threads keeps each name once: two
    // Pa_OpenStream calls on the UI thread add two entries there but one "the UI thread".
    if (onUiThread)
        g_calls.onUiThread << QString::fromLatin1(function);
    if (!g_calls.threads.contains(name))
        g_calls.threads << name;
}

} // namespace

PortAudioCalls portAudioCalls()
{
    const std::lock_guard lock(g_callsMutex);
    // Returned by value under the lock, so the caller holds a snapshot that later calls leave
    // unchanged.
    return g_calls;
}

} // namespace quenvo::testing

namespace {

// Notes the call, then makes it.
template<typename... Arguments>
PaError noted(const char *function, PaError (*real)(Arguments...), Arguments... arguments)
{
    // The call is noted before it is made, so one still blocked in the sound server already shows
    // in the count.
    quenvo::testing::note(function);
    return real(arguments...);
}

} // namespace

// The linker sends the program's calls here, and the originals by the __real_ names.
// NOLINTBEGIN(bugprone-reserved-identifier, readability-identifier-naming)
extern "C" {

// Declarations only: with --wrap the linker binds these names to PortAudio's own functions.
PaError __real_Pa_Initialize();
PaError __real_Pa_Terminate();
PaError __real_Pa_IsFormatSupported(const PaStreamParameters *input,
                                    const PaStreamParameters *output, double sampleRate);
PaError __real_Pa_OpenStream(PaStream **stream, const PaStreamParameters *input,
                             const PaStreamParameters *output, double sampleRate,
                             unsigned long framesPerBuffer, PaStreamFlags flags,
                             PaStreamCallback *callback, void *userData);
PaError __real_Pa_StartStream(PaStream *stream);
PaError __real_Pa_StopStream(PaStream *stream);
PaError __real_Pa_AbortStream(PaStream *stream);
PaError __real_Pa_CloseStream(PaStream *stream);

// Each wrapper hands its arguments through unchanged and returns PortAudio's error code as it
// came.
PaError __wrap_Pa_Initialize()
{
    return noted("Pa_Initialize", &__real_Pa_Initialize);
}
PaError __wrap_Pa_Terminate()
{
    return noted("Pa_Terminate", &__real_Pa_Terminate);
}
PaError __wrap_Pa_IsFormatSupported(const PaStreamParameters *input,
                                    const PaStreamParameters *output, double sampleRate)
{
    return noted("Pa_IsFormatSupported", &__real_Pa_IsFormatSupported, input, output, sampleRate);
}
PaError __wrap_Pa_OpenStream(PaStream **stream, const PaStreamParameters *input,
                             const PaStreamParameters *output, double sampleRate,
                             unsigned long framesPerBuffer, PaStreamFlags flags,
                             PaStreamCallback *callback, void *userData)
{
    return noted("Pa_OpenStream", &__real_Pa_OpenStream, stream, input, output, sampleRate,
                 framesPerBuffer, flags, callback, userData);
}
PaError __wrap_Pa_StartStream(PaStream *stream)
{
    return noted("Pa_StartStream", &__real_Pa_StartStream, stream);
}
PaError __wrap_Pa_StopStream(PaStream *stream)
{
    return noted("Pa_StopStream", &__real_Pa_StopStream, stream);
}
PaError __wrap_Pa_AbortStream(PaStream *stream)
{
    return noted("Pa_AbortStream", &__real_Pa_AbortStream, stream);
}
PaError __wrap_Pa_CloseStream(PaStream *stream)
{
    return noted("Pa_CloseStream", &__real_Pa_CloseStream, stream);
}

} // extern "C"
// NOLINTEND(bugprone-reserved-identifier, readability-identifier-naming)
