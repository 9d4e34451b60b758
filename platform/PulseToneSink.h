#pragma once

#include "platform/ConsoleReport.h"
#include "platform/QtAlarm.h"
#include "platform/SoundPathMachine.h"
#include "platform/SystemClock.h"
#include "tone/SpscQueue.h"
#include "tone/ToneRenderer.h"
#include "tone/ToneSink.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <sys/types.h>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace quenvo {

// Tones through the sound server's own protocol (PulseAudio's, which PipeWire serves too), on one
// playback stream kept for the sink's life: connected ahead of the first lighting, corked while
// the coil is out, uncorked as it is lit. The stream's thread (the client library's threaded main
// loop, the audio thread) renders each tone at its own frame of the stream and writes it at that
// absolute place; which frame is heard when comes from the server's timing information, asked for
// as tones end and every 100 ms, never interpolated. A tone whose place has been played is dropped
// and counted, never played late. A tone is over once the server has played it to its end.
//
// Taking tones back rewrites what the server has not yet read: the tones that had not begun are
// gone, and one that had fades out. What the server has read already is heard.
//
// The UI thread hands tones over through a lock-free queue and reads what the audio thread did
// through atomics; it takes the main loop's lock only for short calls of the library, which never
// wait for the server. SoundPathMachine decides when to connect, cork, uncork and heal.
class PulseToneSink final : public QObject, public ToneSink, private SoundPathMachine::Actions
{
    Q_OBJECT

public:
    // Asked for; the stream plays at its sink's own rate, which the synthesis follows.
    static constexpr int kRateHz = 96000;
    // What the server is asked to hold ahead of playing: little, so a tone begins soon after
    // lighting, and so what is taken back is most of what was handed over.
    static constexpr std::chrono::milliseconds kTargetLength {40};
    static constexpr std::chrono::milliseconds kMinRequest {10};
    // How far ahead tones are handed over: more than the event loop is ever held on a loaded
    // machine (timers late by up to 110 ms have been seen, and more while a test drives the
    // window). Tones handed over early cost nothing: what the server has not read is rewritten
    // when they are taken back.
    static constexpr std::chrono::milliseconds kHandOverLead {400};
    // Tones that begin this soon after a withdrawal are on their way: the time the rewrite takes
    // to reach the server, beside what it has read already.
    static constexpr std::chrono::milliseconds kRewriteMargin {5};

    // Told the audio thread's kernel id once, on the UI thread, to raise its priority.
    using PriorityRaiser = std::function<void(pid_t threadId)>;

    explicit PulseToneSink(PriorityRaiser raisePriority = {},
                           ConsoleReport::Writer writeLine = writeToStderr,
                           QObject *parent = nullptr);
    ~PulseToneSink() override;
    PulseToneSink(const PulseToneSink &) = delete;
    PulseToneSink &operator=(const PulseToneSink &) = delete;

    // Connects now, ahead of the first lighting; the stream waits ready, corked.
    void open();

    void prepare() override;
    std::chrono::nanoseconds lead() const override;
    std::chrono::nanoseconds earliestStart() const override;
    void play(const ScheduledTone &tone) override;
    std::size_t withdraw(SteadyTime now) override;
    std::uint64_t tonesOver() const override;
    void release() override;

    // For measurements: what the stream has done.
    struct Status
    {
        bool streaming = false; // uncorked, and playing as far as is known
        int sampleRateHz = 0;
        std::uint64_t renderedFrames = 0;
        std::uint64_t tonesScheduled = 0;
        std::uint64_t tonesHeard = 0;
        // Handed over after their place had been played: not heard.
        std::uint64_t lateTones = 0;
        // Overtaken by a stall or a loss of the server: not heard.
        std::uint64_t droppedTones = 0;
        std::uint64_t underflows = 0;
        // Times the time line was taken afresh, beside lighting.
        std::uint64_t reanchors = 0;
        std::int64_t sinkLatencyUs = 0; // what the server last said
    };
    Status status() const;
    SoundPathMachine::State state() const { return m_machine.state(); }

    static void writeToStderr(const QString &line);

private:
    class Lock;

    // SoundPathMachine::Actions, on the UI thread.
    void connectAnew(bool playing) override;
    void dropConnection() override;
    void cork() override;
    void uncork() override;
    void resync() override;
    void dropOverdue(SteadyTime now) override;
    void look() override;

    // Under the lock.
    void dropConnectionLocked();
    void setPlaying(bool playing) noexcept;
    void takeQueued() noexcept;
    void publish() noexcept;
    void requestTiming(bool evenIfAsked = false) noexcept;
    void writeFrames(std::int64_t until) noexcept;
    std::int64_t readFrameAt(SteadyTime at) const noexcept;

    // The library's callbacks, on the audio thread.
    static void onContextState(pa_context *context, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    static void onWrite(pa_stream *stream, std::size_t bytes, void *self);
    static void onTiming(pa_stream *stream, int success, void *self);
    static void onUnderflow(pa_stream *stream, void *self);
    static void onMoved(pa_stream *stream, void *self);
    void fill() noexcept;
    void timingArrived() noexcept;
    void noteThread() noexcept;

    SystemClock m_clock;
    QtAlarm m_alarm;
    ConsoleReport m_console;
    SoundPathMachine m_machine;
    PriorityRaiser m_raisePriority;
    pid_t m_raisedFor = 0; // UI thread only

    pa_threaded_mainloop *m_mainLoop = nullptr;
    // Under the lock: the UI thread creates and drops them, the audio thread uses them.
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    bool m_playing = false; // uncorked, or to be
    ToneRenderer m_renderer {kRateHz};
    std::vector<float> m_buffer; // made once: the audio thread never allocates
    std::uint64_t m_timingAsked = 0;
    SteadyTime m_timingAskedAt;
    std::uint64_t m_timingAnswered = 0;
    std::uint64_t m_anchorAfter = 0; // answers to requests before this one predate an uncork
    std::uint64_t m_rewindAfter = 0; // after a flush: the write index follows the server's
    bool m_rewind = false;
    std::int64_t m_readFrame = 0; // the server's read index, at m_readAt
    SteadyTime m_readAt;
    std::int64_t m_heardFrame = -1; // the last heard position the server told
    std::uint64_t m_underflows = 0;
    std::uint64_t m_reanchors = 0;
    std::int64_t m_sinkLatencyUs = -1; // not known yet

    SpscQueue<ScheduledTone, ToneRenderer::kMaxScheduled> m_queue; // UI writes, audio reads
    // Audio writes, UI reads.
    std::atomic<std::uint64_t> m_over {0};
    std::atomic<std::int64_t> m_lastProgressNs {0};
    std::atomic<bool> m_ready {false};
    std::atomic<int> m_failure {0}; // the library's error code, or -1 for an ending without one
    std::atomic<pid_t> m_audioThread {0};
    std::uint64_t m_queueDropped = 0; // UI thread only
};

} // namespace quenvo
