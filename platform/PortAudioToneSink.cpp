#include "platform/PortAudioToneSink.h"

#include "platform/PortAudioStream.h"
#include "platform/QuietAudioLibraries.h"

#include <algorithm>
#include <utility>

namespace quenvo {

namespace {

// Past the end of the last tone heard before the stream closes after the coil is put out.
constexpr std::chrono::milliseconds kDrainMargin {100};
// As many as a stream can take at once.
constexpr std::size_t kMaxHandedTones = ToneRenderer::kMaxScheduled;
// A sink just resumed from a suspend keeps what a new stream sends it up to a whole buffer longer
// than the stream can tell (measured: 0.34 s when opened at once, 0.2 s after 250 ms, none after
// 750 ms), which would put every tone and blink of that stream that much apart.
constexpr std::chrono::milliseconds kResumeSettling {750};
// How often a lit coil's stream is looked at: well inside StreamWatch's limit.
constexpr std::chrono::milliseconds kWatchPeriod {250};
// A silence of the sound output that lasts this long, counted from when the stream was last seen
// to play, is told to the console: one the user hears, longer than a hiccup the stream rides out.
constexpr std::chrono::seconds kStallReported {2};

std::chrono::milliseconds untilAtLeast(SteadyTime when)
{
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(when - SteadyClock::now()),
                    std::chrono::milliseconds(0));
}

std::unique_ptr<SoundStream> openPortAudio(Buffering buffering, QString *error)
{
    return PortAudioStream::open(buffering, error);
}

void writeToConsole(const QString &line)
{
    printToConsole(line.toLocal8Bit().constData());
}

} // namespace

PortAudioToneSink::PortAudioToneSink(QObject *parent)
    : PortAudioToneSink(&openPortAudio, &writeToConsole, parent)
{
    m_noiseFilter.emplace();
}

PortAudioToneSink::PortAudioToneSink(DeviceThread::Opener openStream,
                                     ConsoleReport::Writer writeLine, QObject *parent)
    : QObject(parent), m_console(std::move(writeLine)), m_deviceThread(std::move(openStream))
{
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_closeTimer, &QTimer::timeout, this, &PortAudioToneSink::closeStream);
    m_watchTimer.setInterval(kWatchPeriod);
    connect(&m_watchTimer, &QTimer::timeout, this, &PortAudioToneSink::watchStream);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &PortAudioToneSink::retry);
    connect(&m_deviceThread, &DeviceThread::opened, this, &PortAudioToneSink::streamOpened);
    connect(&m_deviceThread, &DeviceThread::failed, this, &PortAudioToneSink::streamFailed);
}

void PortAudioToneSink::prepare(std::chrono::milliseconds gap)
{
    // A shorter gap holds no quiet moment to close the stream in when the coil goes out.
    m_quietBetweenTones = gap >= kHeardMargin + kStopTime;
    m_released = false;
    m_closeTimer.stop();
    m_watchTimer.start();
    if (m_device == Device::Closed) {
        // Lit again: a try that was waiting for its time is made now.
        m_retryTimer.stop();
        open();
    }
}

// Early enough that the stream takes the tone before it renders the tone's place: a callback's
// wait for the request, the frames the device holds ahead of being heard, and the event loop's
// lateness in handing it over.
std::chrono::nanoseconds PortAudioToneSink::lead() const
{
    if (!m_stream)
        return kDefaultLead;
    return m_stream->callbackPeriod() + m_stream->renderAhead() + kHandOverLateness;
}

void PortAudioToneSink::play(const ScheduledTone &tone)
{
    const SteadyTime now = SteadyClock::now();
    dropEnded(now);
    if (m_handed.size() == kMaxHandedTones) {
        forget(m_handed.front());
        m_handed.pop_front();
    }
    m_handed.push_back({tone, Place::Waiting});
    switch (m_device) {
    case Device::Closed:
        // Between tries, the tone waits for the next one.
        if (!m_retryTimer.isActive())
            open();
        return;
    case Device::Opening:
        return;
    case Device::Open:
        // With those that waited for the stream to play, once it does: each goes to it once.
        if (streamTakesTones(now))
            submitWaiting();
        return;
    }
}

std::optional<SteadyTime> PortAudioToneSink::withdraw(SteadyTime after)
{
    auto first = std::ranges::find_if(
        m_handed, [after](const HandedTone &handed) { return handed.tone.start > after; });
    if (first == m_handed.end())
        return std::nullopt;
    const bool inStream = std::any_of(first, m_handed.end(), [](const HandedTone &handed) {
        return handed.place == Place::Stream;
    });
    if (m_device == Device::Open && inStream) {
        const SteadyTime now = SteadyClock::now();
        // Beyond what the stream may have rendered by its next callback, which takes the request.
        const SteadyTime unrendered = now + m_stream->renderAhead() + m_stream->callbackPeriod();
        if (first->tone.start < unrendered) {
            // Also when it takes nothing back: a tone kept as it begins is cut, not played out.
            const Stop stop = quietStop(first, now);
            first = stop.firstUnheard;
            letGo(stop.at);
        } else {
            m_stream->withdraw(first->tone.start);
        }
    }
    if (first == m_handed.end())
        return std::nullopt;
    const SteadyTime from = first->tone.start;
    m_handed.erase(first, m_handed.end());
    return from;
}

// Tones the stream has rendered are only kept from being heard by stopping it, which drops what
// it holds. It stops at the quiet moment after the tone sounding now, or at once when none does.
// A tone that begins before the stop takes effect is heard all the same; when a quiet moment
// follows it the stop waits for that, so that no tone is cut. Back to back there is none: the
// stop comes at the end of the sounding tone, and cuts the one after it.
PortAudioToneSink::Stop PortAudioToneSink::quietStop(std::deque<HandedTone>::iterator first,
                                                     SteadyTime now) const
{
    const auto quietAfter = [this](std::deque<HandedTone>::const_iterator tone) {
        const auto next = std::next(tone);
        if (next == m_handed.end())
            return m_quietBetweenTones; // as the tone still to be handed over will follow
        return next->tone.start >= tone->tone.end() + kHeardMargin + kStopTime;
    };
    Stop stop {now, first};
    if (first != m_handed.begin()) {
        // It may still sound a margin past its end on the time line.
        const auto sounding = std::prev(first);
        if (!quietAfter(sounding))
            stop.at = std::max(now, sounding->tone.end());
        else if (sounding->tone.end() + kHeardMargin > now)
            stop.at = sounding->tone.end() + kHeardMargin;
    }
    for (;
         stop.firstUnheard != m_handed.end() && stop.firstUnheard->tone.start < stop.at + kStopTime;
         ++stop.firstUnheard) {
        if (quietAfter(stop.firstUnheard))
            stop.at = stop.firstUnheard->tone.end() + kHeardMargin;
    }
    return stop;
}

void PortAudioToneSink::release()
{
    m_released = true;
    m_watchTimer.stop();
    m_retryTimer.stop();
    m_stalledSince.reset();
    m_deviceResumed = false;
    switch (m_device) {
    case Device::Closed: // between tries: what waited for the next one is not heard
    case Device::Opening: // what is left waiting started before now, too late for a new stream
        closeStream();
        return;
    case Device::Open:
        // Tones withdrawn from it were not rendered: it stops once the last tone is heard.
        m_closeTimer.start(untilAtLeast(lastEnd() + kDrainMargin));
        return;
    }
}

PortAudioToneSink::Status PortAudioToneSink::status() const
{
    Status status = m_closedStatus;
    if (m_stream)
        status = {true, m_stream->sampleRateHz(), m_stream->counters()};
    status.unplayedTones = m_unplayedTones;
    status.droppedByStreams = m_droppedByClosedStreams;
    if (m_stream)
        status.droppedByStreams += status.counters.lateTones + status.counters.droppedTones;
    return status;
}

void PortAudioToneSink::open()
{
    m_device = Device::Opening;
    // Streams for tones with no quiet moment between them are shallow: a stop cuts less.
    m_deviceThread.open(++m_openRequest,
                        m_quietBetweenTones ? Buffering::Deep : Buffering::Shallow);
}

void PortAudioToneSink::submit(HandedTone &handed)
{
    handed.place = Place::Stream;
    m_stream->submit(handed.tone);
}

// Tones handed over meanwhile go to the stream before it starts, so it can place them all; those
// whose time has passed by its first callback are dropped there, not played late.
void PortAudioToneSink::streamOpened(quint64 request, SoundStream *stream)
{
    if (m_device != Device::Opening || request != m_openRequest) {
        m_deviceThread.close(stream); // no longer wanted
        return;
    }
    m_stream = stream;
    m_device = Device::Open;
    // A device held from the start takes more than the stream reports it renders ahead (measured
    // on both servers: 0.51 s where it reports 0.43 s); twice that is more than it takes.
    const auto heldFrames
        = 2 * stream->renderAhead().count() * stream->sampleRateHz() / 1'000'000'000;
    m_watch.emplace(SteadyClock::now(), static_cast<std::uint64_t>(heldFrames));
    // After a stall, until the device has played again, it may still be held: what the stream
    // rendered now would be heard late. The tones wait until it has played.
    m_openedWhileHeld = m_stalledSince && !m_deviceResumed;
    if (!m_openedWhileHeld)
        submitWaiting();
    m_deviceThread.start(stream);
}

void PortAudioToneSink::streamFailed(quint64 request, const QString &error)
{
    if (m_device != Device::Opening || request != m_openRequest)
        return;
    if (m_released) {
        // Asked for before the coil was put out: the next lighting tries again.
        closeStream();
        m_console.soundLost(SteadyClock::now(), ConsoleReport::Trouble::NoDevice, error);
        return;
    }
    reconnect();
    m_console.soundLost(SteadyClock::now(), ConsoleReport::Trouble::NoDevice, error);
}

// Whether the open stream takes tones now; false once it has been let go.
//
// A suspended sink or a stopped server holds a stalled stream with what it had rendered, which it
// would play late as it resumes. So the stream is closed, which drops that, and a new one opened,
// which plays on once the device resumes. Against a server that still answers nothing, the new one
// waits on the device thread until it does. Only a stall that lasts is worth a line.
bool PortAudioToneSink::streamTakesTones(SteadyTime now)
{
    switch (m_watch->look(now, m_stream->counters().renderedFrames, m_stream->stopped())) {
    case StreamWatch::Health::Playing:
        if (!m_watch->played())
            return !m_stalledSince;
        m_backoff.reset();
        if (m_openedWhileHeld) {
            // The device plays again, but a stream it held from the start may keep more of what
            // it renders than it reports, and so play it late: a new one takes the tones, once
            // the device has settled.
            m_deviceResumed = true;
            reconnect();
            m_retryTimer.start(kResumeSettling);
            return false;
        }
        if (m_stalledSince) {
            m_stalledSince.reset();
            m_deviceResumed = false;
            submitWaiting();
        }
        m_console.soundHeard(now);
        return true;
    case StreamWatch::Health::Stalled:
        if (!m_stalledSince)
            m_stalledSince = m_watch->lastProgress();
        m_deviceResumed = false; // held again, if it had played
        reconnect();
        return false;
    case StreamWatch::Health::Lost:
        reconnect();
        m_console.soundLost(now, ConsoleReport::Trouble::Lost);
        return false;
    }
    return false;
}

void PortAudioToneSink::watchStream()
{
    const SteadyTime now = SteadyClock::now();
    if (m_device == Device::Open)
        streamTakesTones(now);
    // Silent until a stream that takes the tones plays, also while the next one waits for the
    // device to settle.
    if (m_stalledSince && now - *m_stalledSince >= kStallReported)
        m_console.soundLost(now, ConsoleReport::Trouble::Stalled);
}

// The stream goes, and a new one is opened once the backoff has passed. Of the tones it held,
// those due since it last played were not heard: a lost stream's that are still to come wait for
// the new one; a stalled one's may yet be heard from it as its device resumes, so they are not
// handed over twice, and count as dropped.
void PortAudioToneSink::reconnect()
{
    const SteadyTime now = SteadyClock::now();
    if (m_stream) {
        const bool lost = m_stream->stopped();
        const SteadyTime heardUntil = m_watch->lastProgress();
        for (HandedTone &handed : m_handed) {
            if (handed.place != Place::Stream)
                continue;
            handed.place = lost && handed.tone.start >= now ? Place::Waiting : Place::Elsewhere;
            if (handed.place == Place::Elsewhere && handed.tone.start >= heardUntil)
                ++m_unplayedTones;
        }
        noteClosing();
        m_deviceThread.close(std::exchange(m_stream, nullptr));
    }
    m_device = Device::Closed;
    m_watch.reset();
    if (!m_released)
        m_retryTimer.start(m_backoff.nextDelay());
}

void PortAudioToneSink::retry()
{
    if (!m_released && m_device == Device::Closed)
        open();
}

// The stream plays what it holds until closeAt, then closes; the tones still to come go to the
// next one.
void PortAudioToneSink::letGo(SteadyTime closeAt)
{
    m_closeTimer.stop();
    for (HandedTone &handed : m_handed) {
        if (handed.place != Place::Waiting)
            handed.place = Place::Elsewhere;
    }
    m_device = Device::Closed;
    m_watch.reset();
    noteClosing();
    m_deviceThread.close(std::exchange(m_stream, nullptr), closeAt);
}

// An open still under way is answered with a stream that is closed at once.
void PortAudioToneSink::closeStream()
{
    for (HandedTone &handed : m_handed) {
        forget(handed);
        handed.place = Place::Elsewhere;
    }
    m_device = Device::Closed;
    m_watch.reset();
    if (!m_stream)
        return;
    noteClosing();
    m_deviceThread.close(std::exchange(m_stream, nullptr));
}

// A tone in the open stream is known to be over once the stream has played past its end; until
// then a stall may yet keep it from being heard.
void PortAudioToneSink::dropEnded(SteadyTime now)
{
    while (!m_handed.empty()) {
        const HandedTone &front = m_handed.front();
        const SteadyTime over = front.place == Place::Stream && m_watch
            ? std::min(now, m_watch->lastProgress())
            : now;
        if (front.tone.end() > over)
            return;
        forget(front);
        m_handed.pop_front();
    }
}

void PortAudioToneSink::noteClosing()
{
    m_closedStatus = {false, m_stream->sampleRateHz(), m_stream->counters()};
    m_droppedByClosedStreams
        += m_closedStatus.counters.lateTones + m_closedStatus.counters.droppedTones;
}

void PortAudioToneSink::submitWaiting()
{
    for (HandedTone &handed : m_handed) {
        if (handed.place == Place::Waiting)
            submit(handed);
    }
}

// A tone leaves: counted if no stream ever took it.
void PortAudioToneSink::forget(const HandedTone &handed)
{
    if (handed.place == Place::Waiting)
        ++m_unplayedTones;
}

SteadyTime PortAudioToneSink::lastEnd() const
{
    return m_handed.empty() ? SteadyTime {} : m_handed.back().tone.end();
}

} // namespace quenvo
