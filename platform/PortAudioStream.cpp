#include "platform/PortAudioStream.h"

#include "platform/QuietAudioLibraries.h"

#include <cmath>

namespace quenvo {

namespace {

constexpr double kPreferredRateHz = 96000.0;
// Shorter buffers underflow through the sound server's ALSA path, and each underflow shifts
// every later tone.
constexpr double kSuggestedLatencySeconds = 0.1;

PaStreamParameters monoFloatOutput(PaDeviceIndex device)
{
    PaStreamParameters parameters {};
    parameters.device = device;
    parameters.channelCount = 1;
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = kSuggestedLatencySeconds;
    return parameters;
}

QString describe(PaError error)
{
    return QString::fromUtf8(Pa_GetErrorText(error));
}

} // namespace

PortAudioStream::PortAudioStream(int sampleRateHz, std::chrono::nanoseconds scheduleDelay)
    : m_sampleRateHz(sampleRateHz), m_renderer(sampleRateHz, scheduleDelay)
{ }

std::unique_ptr<PortAudioStream> PortAudioStream::open(std::chrono::nanoseconds scheduleDelay,
                                                       QString *error)
{
    quietAudioLibraries();
    if (const PaError initError = Pa_Initialize(); initError != paNoError) {
        *error = describe(initError);
        return nullptr;
    }
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (device == paNoDevice) {
        Pa_Terminate();
        *error = QStringLiteral("no output device");
        return nullptr;
    }
    const PaStreamParameters parameters = monoFloatOutput(device);
    // PortAudio prints its failed checks on stderr as it fails to open a device.
    const StderrSilenced silenced;
    double rateHz = kPreferredRateHz;
    if (Pa_IsFormatSupported(nullptr, &parameters, rateHz) != paFormatIsSupported)
        rateHz = Pa_GetDeviceInfo(device)->defaultSampleRate;

    // Not make_unique: the constructor is private.
    std::unique_ptr<PortAudioStream> stream(
        new PortAudioStream(static_cast<int>(std::lround(rateHz)), scheduleDelay));
    PaError openError = Pa_OpenStream(&stream->m_stream, nullptr, &parameters, rateHz,
                                      paFramesPerBufferUnspecified, paClipOff,
                                      &PortAudioStream::callback, stream.get());
    if (openError == paNoError)
        openError = Pa_SetStreamFinishedCallback(stream->m_stream, &PortAudioStream::finished);
    if (openError != paNoError) {
        *error = describe(openError);
        return nullptr; // the destructor closes what was opened and terminates
    }
    if (const PaStreamInfo *info = Pa_GetStreamInfo(stream->m_stream))
        stream->m_outputLatency = std::chrono::nanoseconds(std::llround(info->outputLatency * 1e9));
    return stream;
}

void PortAudioStream::start()
{
    const StderrSilenced silenced;
    if (Pa_StartStream(m_stream) != paNoError)
        m_stopped.store(true, std::memory_order_release);
}

PortAudioStream::~PortAudioStream()
{
    if (m_stream) {
        Pa_AbortStream(m_stream);
        Pa_CloseStream(m_stream);
    }
    Pa_Terminate();
}

StreamCounters PortAudioStream::counters() const
{
    return {m_renderedFrames.load(std::memory_order_relaxed),
            m_tonesScheduled.load(std::memory_order_relaxed),
            m_lateTones.load(std::memory_order_relaxed),
            m_underflows.load(std::memory_order_relaxed)};
}

int PortAudioStream::callback(const void *, void *output, unsigned long frames,
                              const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags statusFlags,
                              void *self)
{
    return static_cast<PortAudioStream *>(self)->render(static_cast<float *>(output), frames,
                                                        statusFlags);
}

// Called as the stream stops, also when its device went away.
void PortAudioStream::finished(void *self)
{
    static_cast<PortAudioStream *>(self)->m_stopped.store(true, std::memory_order_release);
}

int PortAudioStream::render(float *output, unsigned long frames,
                            PaStreamCallbackFlags statusFlags) noexcept
{
    if (statusFlags & paOutputUnderflow)
        m_underflows.fetch_add(1, std::memory_order_relaxed);
    const SteadyTime now = SteadyClock::now();
    while (const std::optional<ScheduledTone> tone = m_requests.pop())
        m_renderer.schedule(*tone, now);
    m_renderer.render({output, frames});
    m_renderedFrames.store(static_cast<std::uint64_t>(m_renderer.nextFrame()),
                           std::memory_order_relaxed);
    m_tonesScheduled.store(m_renderer.tonesScheduled(), std::memory_order_relaxed);
    m_lateTones.store(m_renderer.lateTones(), std::memory_order_relaxed);
    return paContinue;
}

} // namespace quenvo
