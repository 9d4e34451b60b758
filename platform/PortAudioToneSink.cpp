#include "platform/PortAudioToneSink.h"

#include "platform/PortAudioStream.h"
#include "platform/QuietAudioLibraries.h"

#include <algorithm>
#include <utility>

namespace quenvo {

namespace {

// Past the end of what was rendered before the stream closes after the coil is put out.
constexpr std::chrono::milliseconds kDrainMargin {100};
// How far off the device's time line may be from what is heard: a quiet moment starts this long
// after the last tone's end.
constexpr std::chrono::milliseconds kHeardMargin {10};
// Closing a stream at a quiet moment must take effect before the next tone is heard: the device
// thread's timer, the close itself and the sound server's own buffering take this long at most.
constexpr std::chrono::milliseconds kCloseNotice {60};
// As many as a stream can take at once.
constexpr std::size_t kMaxHandedTones = ToneRenderer::kMaxScheduled;

std::chrono::milliseconds untilAtLeast(SteadyTime when)
{
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(when - SteadyClock::now()),
                    std::chrono::milliseconds(0));
}

std::unique_ptr<SoundStream> openPortAudio(QString *error)
{
    return PortAudioStream::open(error);
}

void writeToConsole(const QString &line)
{
    printToConsole(line.toLocal8Bit().constData());
}

} // namespace

PortAudioToneSink::PortAudioToneSink(QObject *parent)
    : PortAudioToneSink(&openPortAudio, &writeToConsole, parent)
{ }

PortAudioToneSink::PortAudioToneSink(DeviceThread::Opener openStream,
                                     ConsoleReport::Writer writeLine, QObject *parent)
    : QObject(parent), m_console(std::move(writeLine)), m_deviceThread(std::move(openStream))
{
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_closeTimer, &QTimer::timeout, this, &PortAudioToneSink::closeStream);
    connect(&m_deviceThread, &DeviceThread::opened, this, &PortAudioToneSink::streamOpened);
    connect(&m_deviceThread, &DeviceThread::failed, this, &PortAudioToneSink::streamFailed);
}

void PortAudioToneSink::prepare()
{
    m_released = false;
    m_closeTimer.stop();
    if (!m_silent && m_device == Device::Closed)
        open();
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
    while (!m_handed.empty() && m_handed.front().tone.end() <= now)
        m_handed.pop_front();
    if (m_handed.size() == kMaxHandedTones)
        m_handed.pop_front();
    m_handed.push_back({tone, Place::Waiting});
    if (m_silent) {
        m_handed.back().place = Place::Elsewhere;
        return;
    }
    switch (m_device) {
    case Device::Closed:
        open();
        return;
    case Device::Opening:
        return;
    case Device::Open:
        if (stillPlaying())
            submit(m_handed.back());
        return;
    }
}

void PortAudioToneSink::withdraw(SteadyTime from)
{
    const auto first = std::ranges::find_if(
        m_handed, [from](const HandedTone &handed) { return handed.tone.start >= from; });
    if (first == m_handed.end())
        return;
    const SteadyTime firstStart = first->tone.start;
    const bool inStream = std::any_of(first, m_handed.end(), [](const HandedTone &handed) {
        return handed.place == Place::Stream;
    });
    m_handed.erase(first, m_handed.end());
    if (m_device != Device::Open || !inStream)
        return;
    m_stream->withdraw(from);
    const SteadyTime quiet = std::max(SteadyClock::now(), lastEnd()) + kHeardMargin;
    if (firstStart - quiet >= kCloseNotice)
        letGo(quiet);
}

void PortAudioToneSink::release()
{
    m_released = true;
    m_silent = false;
    switch (m_device) {
    case Device::Closed:
        return;
    case Device::Opening:
        // What is left waiting started before now, too late for a stream still to come.
        closeStream();
        return;
    case Device::Open: {
        // A tone faded out on withdrawal may still be on its way to be heard.
        const SteadyTime rendered = SteadyClock::now() + m_stream->renderAhead();
        m_closeTimer.start(untilAtLeast(std::max(lastEnd(), rendered) + kDrainMargin));
        return;
    }
    }
}

PortAudioToneSink::Status PortAudioToneSink::status() const
{
    if (!m_stream)
        return m_closedStatus;
    return {true, m_stream->sampleRateHz(), m_stream->counters()};
}

void PortAudioToneSink::open()
{
    m_device = Device::Opening;
    m_deviceThread.open(++m_openRequest);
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
    m_watch.emplace(SteadyClock::now());
    for (HandedTone &handed : m_handed) {
        if (handed.place == Place::Waiting)
            submit(handed);
    }
    m_deviceThread.start(stream);
}

void PortAudioToneSink::streamFailed(quint64 request, const QString &error)
{
    if (m_device != Device::Opening || request != m_openRequest)
        return;
    if (m_released) {
        // Asked for before the coil was put out: the next lighting tries again.
        closeStream();
        m_console.tonesSilent(ConsoleReport::Trouble::NoDevice, error);
        return;
    }
    goSilent(ConsoleReport::Trouble::NoDevice, error);
}

bool PortAudioToneSink::stillPlaying()
{
    const StreamWatch::Health health = m_watch->look(
        SteadyClock::now(), m_stream->counters().renderedFrames, m_stream->stopped());
    switch (health) {
    case StreamWatch::Health::Playing:
        return true;
    case StreamWatch::Health::Stalled:
        goSilent(ConsoleReport::Trouble::Stalled);
        return false;
    case StreamWatch::Health::Lost:
        goSilent(ConsoleReport::Trouble::Lost);
        return false;
    }
    return false;
}

void PortAudioToneSink::goSilent(ConsoleReport::Trouble trouble, const QString &detail)
{
    closeStream();
    m_silent = true;
    m_console.tonesSilent(trouble, detail);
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
    m_closedStatus = {false, m_stream->sampleRateHz(), m_stream->counters()};
    m_deviceThread.close(std::exchange(m_stream, nullptr), closeAt);
}

// An open still under way is answered with a stream that is closed at once.
void PortAudioToneSink::closeStream()
{
    for (HandedTone &handed : m_handed)
        handed.place = Place::Elsewhere;
    m_device = Device::Closed;
    m_watch.reset();
    if (!m_stream)
        return;
    m_closedStatus = {false, m_stream->sampleRateHz(), m_stream->counters()};
    m_deviceThread.close(std::exchange(m_stream, nullptr));
}

SteadyTime PortAudioToneSink::lastEnd() const
{
    return m_handed.empty() ? SteadyTime {} : m_handed.back().tone.end();
}

} // namespace quenvo
