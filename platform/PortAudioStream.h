#pragma once

#include "core/SpscQueue.h"
#include "core/ToneRenderer.h"
#include "platform/SoundStream.h"

#include <QString>

#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace quenvo {

// One PortAudio callback stream on the default output device, rendering the tones it is handed.
// Owns the library's initialisation too, so each stream sees the devices present when it was
// opened. Stderr goes nowhere only while a device is opened and started, the calls whose failed
// checks PortAudio prints there.
class PortAudioStream final : public SoundStream
{
public:
    // Empty, with *error set, when no device can be opened.
    static std::unique_ptr<PortAudioStream> open(std::chrono::nanoseconds scheduleDelay,
                                                 QString *error);
    ~PortAudioStream() override;
    PortAudioStream(const PortAudioStream &) = delete;
    PortAudioStream &operator=(const PortAudioStream &) = delete;

    void start() override;
    bool submit(const ScheduledTone &tone) override { return m_requests.push(tone); }
    int sampleRateHz() const override { return m_sampleRateHz; }
    std::chrono::nanoseconds outputLatency() const override { return m_outputLatency; }
    StreamCounters counters() const override;
    bool stopped() const override { return m_stopped.load(std::memory_order_acquire); }

private:
    PortAudioStream(int sampleRateHz, std::chrono::nanoseconds scheduleDelay);
    static int callback(const void *input, void *output, unsigned long frames,
                        const PaStreamCallbackTimeInfo *timeInfo, PaStreamCallbackFlags statusFlags,
                        void *self);
    static void finished(void *self);
    int render(float *output, unsigned long frames, PaStreamCallbackFlags statusFlags) noexcept;

    PaStream *m_stream = nullptr;
    int m_sampleRateHz;
    std::chrono::nanoseconds m_outputLatency {0};
    SpscQueue<ScheduledTone, ToneRenderer::kMaxScheduled> m_requests; // UI writes, audio reads
    ToneRenderer m_renderer; // audio thread only, once started
    // Audio writes, UI reads.
    std::atomic<std::uint64_t> m_renderedFrames {0};
    std::atomic<std::uint64_t> m_tonesScheduled {0};
    std::atomic<std::uint64_t> m_lateTones {0};
    std::atomic<std::uint64_t> m_underflows {0};
    std::atomic<bool> m_stopped {false}; // audio or device thread writes, UI reads
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
};

} // namespace quenvo
