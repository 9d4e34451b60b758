#include "platform/PulseToneSink.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace quenvo {

namespace {

constexpr std::size_t kFrameBytes = sizeof(float); // mono
// The server's heard position may wander this far from the time line before the line is taken
// afresh: more than the jitter of what servers report (PipeWire reports per graph cycle), less
// than anyone hears as a rhythm gone wrong.
constexpr std::chrono::milliseconds kDriftTolerance {25};
// After the last tone of a lighting ends: what the server still holds of it, before the stream is
// corked.
constexpr std::chrono::milliseconds kQuietMargin {PulseToneSink::kTargetLength
                                                  + std::chrono::milliseconds(30)};
// Beside the server's own latency, from uncorking until the first frame written can be heard:
// its answer to where it plays, and a margin for what it does not tell (PipeWire tells the
// latency of its last graph cycle only).
constexpr std::chrono::milliseconds kFirstWriteMargin {20};
// How often the stream asks where the server plays while no tone ends: well inside the
// machine's stall limit.
constexpr std::chrono::milliseconds kTimingPeriod {100};
// The longest the window's closing waits for a sounding tone to fade out.
constexpr std::chrono::milliseconds kLongestFade {100};
constexpr int kHighestRateHz = 192000;
constexpr std::size_t kBufferFrames = kHighestRateHz / 10;

pa_sample_spec specAt(int rateHz)
{
    return {PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(rateHz), 1};
}

// Prebuffering off: an underrun leaves every later frame where it was written.
pa_buffer_attr bufferAttributes(int rateHz)
{
    const pa_sample_spec spec = specAt(rateHz);
    const auto bytesFor = [&spec](std::chrono::milliseconds duration) {
        return static_cast<std::uint32_t>(pa_usec_to_bytes(
            static_cast<pa_usec_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(duration).count()),
            &spec));
    };
    pa_buffer_attr attributes {};
    attributes.maxlength = std::uint32_t(-1);
    attributes.tlength = bytesFor(PulseToneSink::kTargetLength);
    attributes.prebuf = 0;
    attributes.minreq = bytesFor(PulseToneSink::kMinRequest);
    attributes.fragsize = std::uint32_t(-1);
    return attributes;
}

template<typename Operation> void forget(Operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

} // namespace

// The main loop's own lock: held by its thread while it runs a callback, taken by the UI thread
// only around short calls that never wait for the server.
class PulseToneSink::Lock
{
public:
    explicit Lock(pa_threaded_mainloop *mainLoop) : m_mainLoop(mainLoop)
    {
        pa_threaded_mainloop_lock(m_mainLoop);
    }
    ~Lock() { pa_threaded_mainloop_unlock(m_mainLoop); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

private:
    pa_threaded_mainloop *m_mainLoop;
};

void PulseToneSink::writeToStderr(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stderr);
}

PulseToneSink::PulseToneSink(PriorityRaiser raisePriority, ConsoleReport::Writer writeLine,
                             QObject *parent)
    : QObject(parent), m_console(std::move(writeLine)),
      m_machine(*this, m_clock, m_alarm, m_console), m_raisePriority(std::move(raisePriority)),
      m_mainLoop(pa_threaded_mainloop_new()), m_buffer(kBufferFrames)
{
    pa_threaded_mainloop_set_name(m_mainLoop, "quenvo-audio");
    pa_threaded_mainloop_start(m_mainLoop);
}

// A tone sounding as the sink goes fades out, rather than stop with a click: what the server has
// not read is rewritten with the fade, and the stream goes once that has been heard.
PulseToneSink::~PulseToneSink()
{
    std::optional<SteadyTime> faded;
    std::chrono::microseconds sinkLatency {0};
    {
        Lock lock(m_mainLoop);
        sinkLatency = std::chrono::microseconds(std::max<std::int64_t>(m_sinkLatencyUs, 0));
        if (m_stream && m_playing && m_renderer.timeLineKnown()) {
            const SteadyTime now = SteadyClock::now();
            if (m_renderer.lastEnd() > now) {
                const std::int64_t cut = readFrameAt(now) + m_renderer.framesFor(kRewriteMargin);
                m_renderer.withdrawFrom(cut);
                const std::int64_t written = m_renderer.nextFrame();
                if (written > cut) {
                    m_renderer.seek(cut);
                    writeFrames(written);
                }
                faded = std::min(m_renderer.lastEnd(), now + kLongestFade);
            }
        }
    }
    if (faded)
        std::this_thread::sleep_until(*faded + sinkLatency);
    {
        Lock lock(m_mainLoop);
        dropConnectionLocked();
    }
    pa_threaded_mainloop_stop(m_mainLoop);
    pa_threaded_mainloop_free(m_mainLoop);
}

void PulseToneSink::open()
{
    m_machine.open();
}

void PulseToneSink::prepare()
{
    m_machine.lit();
}

std::chrono::nanoseconds PulseToneSink::lead() const
{
    return kHandOverLead;
}

// Uncorked just now, the server's buffer is empty: the first frame written is heard after the
// sink's own latency. Playing, after what the server holds already.
std::chrono::nanoseconds PulseToneSink::earliestStart() const
{
    Lock lock(m_mainLoop);
    if (m_renderer.timeLineKnown()) {
        const std::int64_t ahead = m_renderer.nextFrame() - m_renderer.frameAt(SteadyClock::now());
        return std::chrono::nanoseconds(std::max<std::int64_t>(ahead, 0) * 1'000'000'000
                                        / m_renderer.sampleRateHz())
            + kFirstWriteMargin;
    }
    return (m_sinkLatencyUs >= 0 ? std::chrono::microseconds(m_sinkLatencyUs) : kTargetLength)
        + kFirstWriteMargin;
}

void PulseToneSink::play(const ScheduledTone &tone)
{
    if (!m_queue.push(tone))
        ++m_queueDropped;
}

std::size_t PulseToneSink::withdraw(SteadyTime now)
{
    Lock lock(m_mainLoop);
    takeQueued();
    std::size_t count = 0;
    if (m_stream && m_playing && m_renderer.timeLineKnown()) {
        // What the server has read is on its way; what it has not is rewritten without the tones.
        // A stalled server has read nothing new, and what it holds is dropped as it comes back:
        // only what has begun by the time line stays.
        const std::int64_t cut = m_machine.stalled()
            ? m_renderer.frameAt(now)
            : readFrameAt(now) + m_renderer.framesFor(kRewriteMargin);
        count = m_renderer.withdrawFrom(cut);
        const std::int64_t written = m_renderer.nextFrame();
        if (written > cut) {
            m_renderer.seek(cut);
            writeFrames(written);
        }
    } else {
        count = m_renderer.withdrawFrom(m_renderer.nextFrame());
    }
    publish();
    return count;
}

std::uint64_t PulseToneSink::tonesOver() const
{
    return m_over.load(std::memory_order_acquire) + m_queueDropped;
}

void PulseToneSink::release()
{
    SteadyTime quietAt = SteadyClock::now();
    {
        Lock lock(m_mainLoop);
        takeQueued();
        if (m_stream && m_playing && !m_machine.stalled())
            quietAt = std::max(quietAt, m_renderer.lastEnd());
        else
            m_renderer.dropEndedBefore(SteadyTime::max()); // nothing plays them
        publish();
    }
    m_machine.out(quietAt + kQuietMargin);
}

PulseToneSink::Status PulseToneSink::status() const
{
    Lock lock(m_mainLoop);
    Status status;
    status.streaming = m_stream && m_playing && m_ready.load() && !m_machine.stalled();
    status.sampleRateHz = m_stream ? m_renderer.sampleRateHz() : 0;
    status.renderedFrames = static_cast<std::uint64_t>(m_renderer.nextFrame());
    status.tonesScheduled = m_renderer.tonesScheduled();
    status.tonesHeard = m_renderer.tonesHeard();
    status.lateTones = m_renderer.lateTones();
    status.droppedTones = m_renderer.droppedTones() + m_queueDropped;
    status.underflows = m_underflows;
    status.reanchors = m_reanchors;
    status.sinkLatencyUs = m_sinkLatencyUs;
    return status;
}

void PulseToneSink::connectAnew(bool playing)
{
    Lock lock(m_mainLoop);
    dropConnectionLocked();
    m_playing = playing;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainLoop), "Quenvo");
    pa_context_set_state_callback(m_context, &PulseToneSink::onContextState, this);
    // Never starts a server of its own: the desktop's is the one to play through.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        m_failure = pa_context_errno(m_context);
}

void PulseToneSink::dropConnection()
{
    Lock lock(m_mainLoop);
    dropConnectionLocked();
}

void PulseToneSink::dropConnectionLocked()
{
    if (m_stream) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
        pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    m_ready = false;
    m_failure = 0;
    m_heardFrame = -1;
    m_readFrame = 0;
    m_sinkLatencyUs = -1;
    m_timingAsked = m_timingAnswered = m_anchorAfter = 0;
    m_rewind = false;
    m_renderer.startAfresh();
    publish();
}

void PulseToneSink::cork()
{
    Lock lock(m_mainLoop);
    setPlaying(false);
}

void PulseToneSink::uncork()
{
    Lock lock(m_mainLoop);
    setPlaying(true);
}

// Uncorked, the stream's time line is taken from the first answer asked for after it. Corked, what
// it holds is silence by now: dropped, so that the next lighting's first frame is heard first.
void PulseToneSink::setPlaying(bool playing) noexcept
{
    m_playing = playing;
    m_renderer.forgetTimeLine();
    if (!m_stream)
        return;
    forget(pa_stream_cork(m_stream, playing ? 0 : 1, nullptr, nullptr));
    if (!playing) {
        forget(pa_stream_flush(m_stream, nullptr, nullptr));
        m_rewind = true;
    }
    requestTiming(true);
    (playing ? m_anchorAfter : m_rewindAfter) = m_timingAsked; // earlier answers predate this
}

void PulseToneSink::resync()
{
    Lock lock(m_mainLoop);
    m_renderer.forgetTimeLine();
    ++m_reanchors;
    if (!m_stream)
        return;
    // Held through the stall, it would be heard late.
    forget(pa_stream_flush(m_stream, nullptr, nullptr));
    m_rewind = true;
    requestTiming(true);
    m_rewindAfter = m_anchorAfter = m_timingAsked;
}

void PulseToneSink::dropOverdue(SteadyTime now)
{
    Lock lock(m_mainLoop);
    takeQueued();
    m_renderer.dropEndedBefore(now);
    publish();
}

void PulseToneSink::look()
{
    if (const pid_t thread = m_audioThread.load(); thread != 0 && thread != m_raisedFor) {
        m_raisedFor = thread;
        if (m_raisePriority)
            m_raisePriority(thread);
    }
    if (const int failure = m_failure.exchange(0); failure != 0) {
        m_machine.failed(failure > 0 ? QString::fromUtf8(pa_strerror(failure))
                                     : QStringLiteral("the connection ended"));
        return;
    }
    if (m_ready.load())
        m_machine.streamReady();
    if (const std::int64_t ns = m_lastProgressNs.load(); ns != 0)
        m_machine.progressed(SteadyTime {std::chrono::nanoseconds(ns)});
}

void PulseToneSink::takeQueued() noexcept
{
    while (const std::optional<ScheduledTone> tone = m_queue.pop())
        m_renderer.schedule(*tone);
}

void PulseToneSink::publish() noexcept
{
    m_over.store(m_renderer.tonesOver(), std::memory_order_release);
}

// One answer at a time, unless one is needed from now on: the stream asks again as it writes.
// Answers come in the order asked.
void PulseToneSink::requestTiming(bool evenIfAsked) noexcept
{
    if (!m_stream || (!evenIfAsked && m_timingAsked > m_timingAnswered))
        return;
    if (pa_operation *operation
        = pa_stream_update_timing_info(m_stream, &PulseToneSink::onTiming, this)) {
        ++m_timingAsked;
        m_timingAskedAt = SteadyClock::now();
        pa_operation_unref(operation);
    }
}

// Renders up to `until` and writes it at its own place on the stream.
void PulseToneSink::writeFrames(std::int64_t until) noexcept
{
    while (m_renderer.nextFrame() < until) {
        const std::int64_t from = m_renderer.nextFrame();
        const auto count = static_cast<std::size_t>(
            std::min<std::int64_t>(until - from, static_cast<std::int64_t>(m_buffer.size())));
        const std::span<float> frames(m_buffer.data(), count);
        m_renderer.render(frames);
        pa_stream_write(m_stream, frames.data(), frames.size_bytes(), nullptr,
                        from * static_cast<std::int64_t>(kFrameBytes), PA_SEEK_ABSOLUTE);
    }
}

// Where the server reads now: from its last answer, moved on by the time since while it plays.
std::int64_t PulseToneSink::readFrameAt(SteadyTime at) const noexcept
{
    if (!m_playing)
        return m_readFrame;
    return m_readFrame + m_renderer.framesFor(std::max(at - m_readAt, SteadyClock::duration {}));
}

void PulseToneSink::onContextState(pa_context *context, void *self)
{
    auto *sink = static_cast<PulseToneSink *>(self);
    sink->noteThread();
    if (context != sink->m_context)
        return;
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        const pa_sample_spec spec = specAt(kRateHz);
        sink->m_stream = pa_stream_new(context, "Tones", &spec, nullptr);
        if (!sink->m_stream) {
            sink->m_failure = pa_context_errno(context);
            return;
        }
        pa_stream_set_state_callback(sink->m_stream, &PulseToneSink::onStreamState, sink);
        pa_stream_set_write_callback(sink->m_stream, &PulseToneSink::onWrite, sink);
        pa_stream_set_underflow_callback(sink->m_stream, &PulseToneSink::onUnderflow, sink);
        pa_stream_set_moved_callback(sink->m_stream, &PulseToneSink::onMoved, sink);
        const pa_buffer_attr attributes = bufferAttributes(kRateHz);
        // At the sink's own rate, so the server need not resample.
        const auto flags
            = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_FIX_RATE
                                             | (sink->m_playing ? 0 : PA_STREAM_START_CORKED));
        if (pa_stream_connect_playback(sink->m_stream, nullptr, &attributes, flags, nullptr,
                                       nullptr)
            < 0)
            sink->m_failure = pa_context_errno(context);
        return;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        const int error = pa_context_errno(context);
        sink->m_failure = error != 0 ? error : -1;
        return;
    }
    default:
        return;
    }
}

void PulseToneSink::onStreamState(pa_stream *stream, void *self)
{
    auto *sink = static_cast<PulseToneSink *>(self);
    if (stream != sink->m_stream)
        return;
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        if (const pa_sample_spec *spec = pa_stream_get_sample_spec(stream); spec
            && int(spec->rate) != sink->m_renderer.sampleRateHz()
            && int(spec->rate) <= kHighestRateHz) {
            // The buffering asked for in bytes, at the rate the stream plays at.
            sink->m_renderer.setSampleRate(int(spec->rate));
            const pa_buffer_attr attributes = bufferAttributes(int(spec->rate));
            forget(pa_stream_set_buffer_attr(stream, &attributes, nullptr, nullptr));
        }
        sink->m_ready = true;
        sink->requestTiming(); // the server's latency, for the first lighting's first tone
        return;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
        const int error = pa_context_errno(sink->m_context);
        sink->m_failure = error != 0 ? error : -1;
        return;
    }
    default:
        return;
    }
}

void PulseToneSink::onWrite(pa_stream *stream, std::size_t, void *self)
{
    auto *sink = static_cast<PulseToneSink *>(self);
    if (stream != sink->m_stream)
        return;
    sink->fill();
    // Asked as a tone ends, to tell it heard, and now and then to see the stream play on.
    const SteadyTime now = SteadyClock::now();
    if (!sink->m_renderer.timeLineKnown()
        || sink->m_renderer.toneEndsBy(sink->m_renderer.frameAt(now))
        || now - sink->m_timingAskedAt >= kTimingPeriod) {
        sink->requestTiming();
    }
}

void PulseToneSink::onUnderflow(pa_stream *stream, void *self)
{
    auto *sink = static_cast<PulseToneSink *>(self);
    if (stream != sink->m_stream)
        return;
    ++sink->m_underflows;
    // The server may have passed frames before they came: what was written is not sure to be
    // heard, and what follows is written where the server reads now.
    sink->m_renderer.underran();
    sink->requestTiming(true);
}

// On another sink, with another latency: the time line is taken afresh.
void PulseToneSink::onMoved(pa_stream *stream, void *self)
{
    auto *sink = static_cast<PulseToneSink *>(self);
    if (stream != sink->m_stream)
        return;
    sink->m_renderer.forgetTimeLine();
    ++sink->m_reanchors;
    sink->requestTiming(true);
    sink->m_anchorAfter = sink->m_timingAsked;
}

void PulseToneSink::onTiming(pa_stream *stream, int success, void *self)
{
    auto *sink = static_cast<PulseToneSink *>(self);
    if (stream != sink->m_stream)
        return;
    ++sink->m_timingAnswered;
    if (success)
        sink->timingArrived();
}

void PulseToneSink::fill() noexcept
{
    takeQueued();
    if (!m_stream || !m_playing || !m_renderer.timeLineKnown() || m_rewind)
        return;
    const std::size_t bytes = pa_stream_writable_size(m_stream);
    if (bytes != std::size_t(-1) && bytes >= kFrameBytes) {
        // The server read past what was written: what follows keeps its place, and a tone whose
        // place has gone is dropped.
        const std::int64_t reading = readFrameAt(SteadyClock::now());
        if (m_renderer.nextFrame() < reading)
            m_renderer.seek(reading + m_renderer.framesFor(kRewriteMargin));
        writeFrames(m_renderer.nextFrame() + static_cast<std::int64_t>(bytes / kFrameBytes));
    }
}

// Where the server plays and reads, as it says: the time line is set from it after uncorking,
// and moved only when it is clearly off; tones played to their end are over.
void PulseToneSink::timingArrived() noexcept
{
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
    if (!timing)
        return;
    const SteadyTime now = SteadyClock::now();
    m_sinkLatencyUs = static_cast<std::int64_t>(timing->sink_usec);
    if (!timing->read_index_corrupt) {
        m_readFrame = timing->read_index / static_cast<std::int64_t>(kFrameBytes);
        m_readAt = now;
    }
    if (m_rewind && m_timingAnswered >= m_rewindAfter) {
        m_rewind = false;
        // After a flush the server writes from where it reads: so does the stream, rather than
        // leave a silence before the next frame it writes.
        if (!timing->write_index_corrupt)
            m_renderer.seek(std::min(m_renderer.nextFrame(),
                                     timing->write_index / static_cast<std::int64_t>(kFrameBytes)));
    }
    pa_usec_t heardUs = 0;
    if (pa_stream_get_time(m_stream, &heardUs) < 0)
        return;
    const auto heard = m_renderer.framesFor(std::chrono::microseconds(heardUs));
    if (m_playing && m_timingAnswered >= m_anchorAfter) {
        if (!m_renderer.timeLineKnown()) {
            m_renderer.setTimeLine(now, heard);
        } else if (std::abs(heard - m_renderer.frameAt(now))
                   > m_renderer.framesFor(kDriftTolerance)) {
            m_renderer.setTimeLine(now, heard);
            ++m_reanchors;
        }
        if (heard > m_heardFrame)
            m_lastProgressNs.store(nanosecondsSinceEpoch(now), std::memory_order_release);
    }
    m_heardFrame = std::max(m_heardFrame, heard);
    m_renderer.played(heard);
    publish();
    if (m_playing && m_renderer.timeLineKnown())
        fill();
}

void PulseToneSink::noteThread() noexcept
{
    if (m_audioThread.load(std::memory_order_relaxed) == 0)
        m_audioThread.store(gettid(), std::memory_order_release);
}

} // namespace quenvo
