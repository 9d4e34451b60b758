#pragma once

#include "tone/SpscQueue.h"
#include "tone/ToneRenderer.h"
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
// opened. Stderr goes nowhere only while a device is opened, started or closed: the calls whose
// failed checks PortAudio prints there.
class PortAudioStream final : public SoundStream
{
public:
    // Empty, with *error set, when no device can be opened.
    static std::unique_ptr<PortAudioStream> open(Buffering buffering, QString *error);
    ~PortAudioStream() override;
    PortAudioStream(const PortAudioStream &) = delete;
    PortAudioStream &operator=(const PortAudioStream &) = delete;

    void start() override;
    bool submit(const ScheduledTone &tone) override { return m_requests.push({tone, false}); }
    bool withdraw(SteadyTime from) override { return m_requests.push({{from, 0, 0}, true}); }
    int sampleRateHz() const override { return m_sampleRateHz; }
    std::chrono::nanoseconds renderAhead() const override
    {
        return m_outputLatency + callbackPeriod();
    }
    std::chrono::nanoseconds callbackPeriod() const override { return m_callbackPeriod; }
    StreamCounters counters() const override;
    bool stopped() const override { return m_stopped.load(std::memory_order_acquire); }

private:
    struct Request
    {
        ScheduledTone tone;
        bool withdraw = false; // the tones from tone.start on
    };

    explicit PortAudioStream(int sampleRateHz);
    static int callback(const void *input, void *output, unsigned long frames,
                        const PaStreamCallbackTimeInfo *timeInfo, PaStreamCallbackFlags statusFlags,
                        void *self);
    static void finished(void *self);
    int render(float *output, unsigned long frames, PaStreamCallbackFlags statusFlags) noexcept;

    PaStream *m_stream = nullptr;
    int m_sampleRateHz;
    std::chrono::nanoseconds m_outputLatency {0};
    std::chrono::nanoseconds m_callbackPeriod {0};
    // UI writes, audio reads. Room for every tone the renderer can hold, and their withdrawal.
    SpscQueue<Request, ToneRenderer::kMaxScheduled + 1> m_requests;
    ToneRenderer m_renderer; // audio thread only, once started
    // Audio writes, UI reads.
    std::atomic<std::uint64_t> m_renderedFrames {0};
    std::atomic<std::uint64_t> m_tonesScheduled {0};
    std::atomic<std::uint64_t> m_lateTones {0};
    std::atomic<std::uint64_t> m_droppedTones {0};
    std::atomic<std::uint64_t> m_underflows {0};
    std::atomic<std::uint64_t> m_reanchors {0};
    std::atomic<bool> m_stopped {false}; // audio or device thread writes, UI reads
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
};

} // namespace quenvo
