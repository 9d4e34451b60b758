#include "platform/PortAudioStream.h"

#include "platform/QuietAudioLibraries.h"

#include <cmath>

namespace quenvo {

namespace {

constexpr double kPreferredRateHz = 96000.0;

struct BufferSize
{
    double callbackSeconds;
    double suggestedLatencySeconds;
};

// Tones are placed on the device's own time line, so the buffer does not decide when they are
// heard. Deep is chosen for cost: a callback every 85 ms costs about a quarter of what one every
// 21 ms does, and it rides out a loaded machine without underflows. Shallow halves what is heard
// after the coil goes out, to about 0.2 s, for a little more; shallower still, the stream
// underflowed now and then on a loaded machine.
constexpr BufferSize sizeFor(Buffering buffering)
{
    return buffering == Buffering::Deep ? BufferSize {8192 / 96000.0, 0.3}
                                        : BufferSize {4096 / 96000.0, 0.2};
}

PaStreamParameters monoFloatOutput(PaDeviceIndex device, const BufferSize &size)
{
    PaStreamParameters parameters {};
    parameters.device = device;
    parameters.channelCount = 1;
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = size.suggestedLatencySeconds;
    return parameters;
}

QString describe(PaError error)
{
    return QString::fromUtf8(Pa_GetErrorText(error));
}

std::chrono::nanoseconds fromSeconds(double seconds)
{
    return std::chrono::nanoseconds(std::llround(seconds * 1e9));
}

} // namespace

PortAudioStream::PortAudioStream(int sampleRateHz)
    : m_sampleRateHz(sampleRateHz), m_renderer(sampleRateHz)
{ }

std::unique_ptr<PortAudioStream> PortAudioStream::open(Buffering buffering, QString *error)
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
    const BufferSize size = sizeFor(buffering);
    const PaStreamParameters parameters = monoFloatOutput(device, size);
    // PortAudio prints its failed checks on stderr as it fails to open a device.
    const StderrSilenced silenced;
    double rateHz = kPreferredRateHz;
    if (Pa_IsFormatSupported(nullptr, &parameters, rateHz) != paFormatIsSupported)
        rateHz = Pa_GetDeviceInfo(device)->defaultSampleRate;
    const auto framesPerBuffer
        = static_cast<unsigned long>(std::lround(rateHz * size.callbackSeconds));

    // Not make_unique: the constructor is private.
    std::unique_ptr<PortAudioStream> stream(
        new PortAudioStream(static_cast<int>(std::lround(rateHz))));
    PaError openError
        = Pa_OpenStream(&stream->m_stream, nullptr, &parameters, rateHz, framesPerBuffer, paClipOff,
                        &PortAudioStream::callback, stream.get());
    if (openError == paNoError)
        openError = Pa_SetStreamFinishedCallback(stream->m_stream, &PortAudioStream::finished);
    if (openError != paNoError) {
        *error = describe(openError);
        return nullptr; // the destructor closes what was opened and terminates
    }
    if (const PaStreamInfo *info = Pa_GetStreamInfo(stream->m_stream))
        stream->m_outputLatency = fromSeconds(info->outputLatency);
    stream->m_callbackPeriod = fromSeconds(static_cast<double>(framesPerBuffer) / rateHz);
    return stream;
}

void PortAudioStream::start()
{
    const StderrSilenced silenced;
    if (Pa_StartStream(m_stream) != paNoError)
        m_stopped.store(true, std::memory_order_release);
}

// Stopping a stream whose callback could not start prints PortAudio's failed checks too.
PortAudioStream::~PortAudioStream()
{
    const StderrSilenced silenced;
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
            m_droppedTones.load(std::memory_order_relaxed),
            m_underflows.load(std::memory_order_relaxed),
            m_reanchors.load(std::memory_order_relaxed)};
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
    // The callback's own times are the wall clock's, and equal for every buffer on this path:
    // the steady clock as it arrives is what there is.
    const SteadyTime arrival = SteadyClock::now();
    if (statusFlags & paOutputUnderflow)
        m_underflows.fetch_add(1, std::memory_order_relaxed);
    while (const std::optional<Request> request = m_requests.pop()) {
        if (request->withdraw)
            m_renderer.withdraw(request->tone.start);
        else
            m_renderer.schedule(request->tone);
    }
    m_renderer.render({output, frames}, arrival, (statusFlags & paOutputUnderflow) != 0);
    m_renderedFrames.store(static_cast<std::uint64_t>(m_renderer.nextFrame()),
                           std::memory_order_relaxed);
    m_tonesScheduled.store(m_renderer.tonesScheduled(), std::memory_order_relaxed);
    m_lateTones.store(m_renderer.lateTones(), std::memory_order_relaxed);
    m_droppedTones.store(m_renderer.droppedTones(), std::memory_order_relaxed);
    m_reanchors.store(m_renderer.heardTime().reanchors(), std::memory_order_relaxed);
    return paContinue;
}

} // namespace quenvo
