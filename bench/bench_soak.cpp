// Keeps the coil lit for N minutes the way the window does, with 10 ms tones on a 1 ms tick so
// that they follow each other back to back, and prints once a minute the memory, the stream's
// counters and how far the onsets heard on the test sound server's null sink stray from 10 ms
// apart. The recording is analysed as it arrives and never kept. Prints figures only.
//   scripts/with-test-services build/bench/bench_soak [minutes]

#include "BenchSupport.h"
#include "TickedPlayback.h"
#include "platform/PortAudioToneOutput.h"
#include "platform/QtPeriodicTimer.h"
#include "tone/TickTimer.h"
#include "tone/ToneEngine.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultMinutes = 10;
constexpr int kMaxMinutes = 24 * 60;
constexpr std::int32_t kBaseFrequencyHz = 13000;
constexpr std::int32_t kToneLengthMs = 10;
// Far shorter than the tone: every tick falls due while a tone sounds, so the ticks merge and
// each tone starts where the one before it ends.
constexpr std::uint32_t kIntervalMs = 1;
constexpr int kRecordRateHz = 96000;
constexpr std::int64_t kNominalSpacingFrames = std::int64_t {kToneLengthMs} * kRecordRateHz / 1000;
constexpr float kThreshold = 1e-3f;
constexpr auto kMinute = 60s;
constexpr auto kRecorderStartLimit = 5s;
// release() closes the stream after the schedule delay and the stream's buffer: under 0.5 s.
constexpr auto kCloseLimit = 5s;
// After the stream has closed, the sound server's and parec's buffers still hold the last tones.
constexpr auto kDrain = 1500ms;
// How often the stream's progress is looked at, from the UI thread.
constexpr auto kWatchEvery = 50ms;
// Tones handed to the output that the stream has not taken, just after it has rendered: more
// than were played since the last look were dropped (the stream's queue was full, or the output
// was silent). Heard tones can then no longer be paired with their start times.
constexpr std::int64_t kDroppedEvidence = 16;

struct HeardTone
{
    double onsetFrame = 0.0;
    std::int64_t lengthFrames = 0; // above the threshold
    float peak = 0.0f;
};

// findTones from tests/support, fed a sample at a time: runs of samples above the threshold,
// separated by at least minGapFrames below it; the onset is the energy centroid of the run with
// margins of minGapFrames / 2 on both sides, less half the nominal length. Keeps a handful of
// samples, never the recording.
class StreamingOnsets
{
public:
    static constexpr std::int64_t kMinGapFrames = quenvo::testing::kTouchingTonesGapFrames;

    template<typename OnTone> void feed(float x, OnTone &&onTone)
    {
        const std::int64_t frame = m_nextFrame++;
        const bool above = std::abs(x) > kThreshold;
        if (!m_inTone) {
            if (!above) {
                remember(x);
                return;
            }
            startTone(frame);
        }
        if (above) {
            // The quiet samples inside the run belong to it.
            for (std::size_t i = 0; i < m_quietCount; ++i)
                add(m_quiet[i], m_lastAbove + 1 + static_cast<std::int64_t>(i));
            m_quietCount = 0;
            add(x, frame);
            m_lastAbove = frame;
            m_peak = std::max(m_peak, std::abs(x));
            return;
        }
        m_quiet[m_quietCount++] = x;
        if (frame - m_lastAbove < kMinGapFrames)
            return;
        for (std::int64_t i = 0; i < kMargin; ++i)
            add(m_quiet[static_cast<std::size_t>(i)], m_lastAbove + 1 + i);
        onTone(HeardTone {static_cast<double>(m_origin) + m_moment / m_energy
                              - static_cast<double>(kNominalSpacingFrames - 1) / 2.0,
                          m_lastAbove - m_first + 1, m_peak});
        m_inTone = false;
        m_quietCount = 0;
        for (const float quiet : std::span(m_quiet).first(static_cast<std::size_t>(kMinGapFrames)))
            remember(quiet);
    }

private:
    static constexpr std::int64_t kMargin = kMinGapFrames / 2;

    void remember(float x)
    {
        m_before[static_cast<std::size_t>(m_beforeNext)] = x;
        m_beforeNext = (m_beforeNext + 1) % kMargin;
    }

    void startTone(std::int64_t frame)
    {
        m_inTone = true;
        m_first = frame;
        m_lastAbove = frame;
        m_origin = std::max<std::int64_t>(frame - kMargin, 0);
        m_energy = 0.0;
        m_moment = 0.0;
        m_peak = 0.0f;
        m_quietCount = 0;
        // m_before holds the samples just before this one, oldest at m_beforeNext.
        for (std::int64_t i = 0; i < kMargin; ++i) {
            const std::int64_t at = frame - kMargin + i;
            if (at >= 0)
                add(m_before[static_cast<std::size_t>((m_beforeNext + i) % kMargin)], at);
        }
    }

    void add(float x, std::int64_t frame)
    {
        const double energy = static_cast<double>(x) * x;
        m_energy += energy;
        m_moment += static_cast<double>(frame - m_origin) * energy; // about m_origin: precision
    }

    std::int64_t m_nextFrame = 0;
    bool m_inTone = false;
    std::int64_t m_first = 0;
    std::int64_t m_lastAbove = 0;
    std::int64_t m_origin = 0;
    double m_energy = 0.0;
    double m_moment = 0.0;
    float m_peak = 0.0f;
    std::array<float, kMinGapFrames> m_quiet {}; // below the threshold since m_lastAbove
    std::size_t m_quietCount = 0;
    std::array<float, kMargin> m_before {};
    std::int64_t m_beforeNext = 0;
};

// What was heard since the last report. The vector keeps its capacity, so the bench's own memory
// settles after the first minute.
struct HeardFigures
{
    std::vector<double> errors; // spacing minus 10 ms, in frames
    double worstResidual = 0.0; // |heard spacing - time line spacing|, frames
    std::int64_t timeLineGaps = 0; // tones that started after the one before had ended
    std::chrono::nanoseconds timeLineGapTotal {0};
    std::int64_t tones = 0;
    std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
    std::int64_t longest = 0;
    float lowestPeak = 1.0f;

    void clear()
    {
        errors.clear();
        worstResidual = 0.0;
        timeLineGaps = 0;
        timeLineGapTotal = {};
        tones = 0;
        shortest = std::numeric_limits<std::int64_t>::max();
        longest = 0;
        lowestPeak = 1.0f;
    }
};

std::chrono::microseconds cpuTime()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto micros = [](const timeval &t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

class Soak : public QObject
{
public:
    explicit Soak(int minutes) : m_minutes(minutes), m_engine(m_output), m_ticks(m_platformTimer)
    {
        m_engine.BaseFrequency = kBaseFrequencyHz;
        m_engine.ToneLength = kToneLengthMs;
        m_ticks.attach([this](quenvo::SteadyTime due) {
            placeOnTimeLine(due);
            m_engine.SoundNextTone(due);
        });
        // As TickedPlayback and the window do: a tick lasts until its tone has ended.
        connect(&m_output, &quenvo::ToneOutput::toneEnded, &m_ticks,
                &quenvo::TickTimer::finishTick);
        connect(&m_output, &quenvo::ToneOutput::toneEnded, this, [this] { ++m_played; });
        connect(&m_recorder, &QProcess::readyReadStandardOutput, this, &Soak::takeSamples);
        connect(&m_recorder, &QProcess::finished, this, &Soak::recorderFinished);
        m_minuteTimer.setTimerType(Qt::PreciseTimer);
        connect(&m_minuteTimer, &QTimer::timeout, this, &Soak::minutePassed);
        connect(&m_watchTimer, &QTimer::timeout, this, &Soak::watchStream);
        m_heard.errors.reserve(static_cast<std::size_t>(2 * kMinute / (kToneLengthMs * 1ms)));
    }

    ~Soak() override
    {
        disconnect(&m_recorder, nullptr, this, nullptr);
        if (m_recorder.state() != QProcess::NotRunning) {
            m_recorder.kill();
            m_recorder.waitForFinished();
        }
    }

    // Starts the recorder; the coil is lit once samples arrive.
    void start()
    {
        const QString parec = QStandardPaths::findExecutable(QStringLiteral("parec"));
        if (parec.isEmpty())
            return fail(QStringLiteral("parec is not installed (package pulseaudio-utils)"));
        m_recorder.setProgram(parec);
        m_recorder.setArguments({QStringLiteral("--device=nul.monitor"),
                                 QStringLiteral("--rate=%1").arg(kRecordRateHz),
                                 QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
                                 QStringLiteral("--raw"), QStringLiteral("--latency-msec=50")});
        m_recorder.start();
        QTimer::singleShot(kRecorderStartLimit, this, [this] {
            if (!m_lit)
                fail(QStringLiteral("parec delivered nothing within %1 s")
                         .arg(std::chrono::seconds(kRecorderStartLimit).count()));
        });
    }

private:
    void fail(const QString &why)
    {
        std::fprintf(stderr, "bench_soak: %s\n", qPrintable(why));
        QCoreApplication::exit(1);
    }

    void light()
    {
        m_lit = true;
        std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(),
                    quenvo::bench::loadAverage().constData());
        std::printf("lit for %d min: %d ms tones at %d Hz and up, tick every %u ms, so onsets "
                    "%lld frames apart at %d Hz\n",
                    m_minutes, kToneLengthMs, kBaseFrequencyHz, kIntervalMs,
                    static_cast<long long>(kNominalSpacingFrames), kRecordRateHz);
        std::printf(
            "e: heard spacing - 960, in frames (1 frame = 10.4 us); |e|>1: spacings off by more "
            "than a frame;\nr: heard spacing - spacing of the same two starts on the time line "
            "(frames); tl_gaps: tones that started\nafter the one before had ended on the time "
            "line, gap_ms their sum; cpu: this process, ms per minute; load: 1 min;\nstall: "
            "longest "
            "time in ms the stream's rendered frames did not move (looked at every 50 ms); lost: "
            "streams given up\n");
        std::printf("%4s %8s %8s %9s %6s %5s %6s %8s %9s %7s %7s %7s %6s %7s %7s %7s %9s %6s %5s "
                    "%5s %5s %4s\n",
                    "min", "VmRSS_kB", "played", "scheduled", "underf", "late", "heard", "spacings",
                    "mean_e", "mean|e|", "p99|e|", "max|e|", "|e|>1", "max|r|", "tl_gaps", "gap_ms",
                    "len", "peak", "cpu", "load", "stall", "lost");
        std::fflush(stdout);
        m_minuteStartCpu = cpuTime();
        m_ticks.setInterval(kIntervalMs);
        m_ticks.setEnabled(true);
        m_minuteTimer.start(kMinute);
        m_startedAt = quenvo::SteadyClock::now();
        m_watchTimer.start(kWatchEvery);
    }

    void takeSamples()
    {
        m_pending += m_recorder.readAllStandardOutput();
        const qsizetype whole = m_pending.size() & ~qsizetype {1};
        const auto *bytes = reinterpret_cast<const unsigned char *>(m_pending.constData());
        for (qsizetype i = 0; i < whole; i += 2) {
            const auto value = static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8);
            m_onsets.feed(static_cast<float>(value) / 32768.0f,
                          [this](const HeardTone &tone) { heard(tone); });
        }
        m_pending.remove(0, whole);
        if (!m_lit && whole > 0)
            light();
    }

    // Where PortAudioToneOutput puts the tone on its time line: at the tick's due time, or where
    // the tone before ends. A start past that end is a gap made on the UI side, before the sound
    // path; the device plays the time line as it is.
    void placeOnTimeLine(quenvo::SteadyTime due)
    {
        const quenvo::SteadyTime start = m_timeLineEnd ? std::max(due, *m_timeLineEnd) : due;
        if (m_timeLineEnd && start > *m_timeLineEnd) {
            ++m_heard.timeLineGaps;
            m_heard.timeLineGapTotal += start - *m_timeLineEnd;
        }
        m_timeLineEnd = start + std::chrono::milliseconds(kToneLengthMs);
        m_unheardStarts.push_back(start);
        ++m_submitted;
    }

    void heard(const HeardTone &tone)
    {
        // Tones are heard in the order they were played; a few dozen wait in the sound path.
        std::optional<quenvo::SteadyTime> start;
        if (!m_unheardStarts.empty()) {
            start = m_unheardStarts.front();
            m_unheardStarts.pop_front();
        }
        if (m_lastOnset) {
            const double spacing = tone.onsetFrame - *m_lastOnset;
            const double error = spacing - static_cast<double>(kNominalSpacingFrames);
            if (start && m_lastStart && !m_unpaired) {
                const double timeLineSpacing
                    = std::chrono::duration<double>(*start - *m_lastStart).count() * kRecordRateHz;
                m_heard.worstResidual
                    = std::max(m_heard.worstResidual, std::abs(spacing - timeLineSpacing));
                m_total.worstResidual = std::max(m_total.worstResidual, m_heard.worstResidual);
            }
            m_heard.errors.push_back(error);
            m_total.spacings += 1;
            m_total.sumMagnitude += std::abs(error);
            m_total.worst = std::max(m_total.worst, std::abs(error));
            m_total.offByFrame += std::abs(error) > 1.0 ? 1 : 0;
            m_total.offByHundredth += std::abs(error) > 0.01 ? 1 : 0;
        }
        m_lastOnset = tone.onsetFrame;
        m_lastStart = start;
        ++m_heard.tones;
        ++m_total.tones;
        m_heard.shortest = std::min(m_heard.shortest, tone.lengthFrames);
        m_heard.longest = std::max(m_heard.longest, tone.lengthFrames);
        m_heard.lowestPeak = std::min(m_heard.lowestPeak, tone.peak);
    }

    // Follows the stream through its counters: how long it went without rendering, and whether
    // the output gave it up while the coil was lit (it then stays silent until released). A lost
    // stream is counted and the output released, as a user would put the coil out and light it
    // again, so that the rest of the run still plays.
    void watchStream()
    {
        const quenvo::PortAudioToneOutput::Status status = m_output.status();
        const quenvo::SteadyTime now = quenvo::SteadyClock::now();
        if (status.streaming) {
            const bool progressed
                = m_streamOpen && status.counters.renderedFrames != m_stream.renderedFrames;
            if (!m_streamOpen || progressed) {
                if (m_streamOpen)
                    m_longestStall = std::max(m_longestStall, now - m_lastProgress);
                m_lastProgress = now;
            }
            m_streamOpen = true;
            m_stream = status.counters;
            if (progressed && unscheduled() > kDroppedEvidence && !m_unpaired) {
                m_unpaired = true;
                std::printf("     %lld tones handed to the output are not in the stream: dropped; "
                            "heard tones are no longer paired with start times (max|r|: -)\n",
                            static_cast<long long>(unscheduled()));
                std::fflush(stdout);
            }
            return;
        }
        if (!m_streamOpen)
            return;
        // Closed: its final counters stay readable until the next stream opens.
        m_streamOpen = false;
        m_closedStreams.renderedFrames += status.counters.renderedFrames;
        m_closedStreams.tonesScheduled += status.counters.tonesScheduled;
        m_closedStreams.lateTones += status.counters.lateTones;
        m_closedStreams.underflows += status.counters.underflows;
        m_stream = {};
        if (!m_ticks.enabled())
            return;
        ++m_lostThisMinute;
        ++m_total.lost;
        const auto sinceStart = std::chrono::duration_cast<std::chrono::seconds>(now - m_startedAt);
        std::printf("     stream lost at %lld:%02lld, %.0f ms after its last rendering progress "
                    "(seen every %lld ms), %llu underflows; released to reopen\n",
                    static_cast<long long>(sinceStart.count() / 60),
                    static_cast<long long>(sinceStart.count() % 60),
                    std::chrono::duration<double, std::milli>(now - m_lastProgress).count(),
                    static_cast<long long>(kWatchEvery.count()),
                    static_cast<unsigned long long>(status.counters.underflows));
        std::fflush(stdout);
        m_output.release();
    }

    std::int64_t unscheduled() const
    {
        return m_submitted - static_cast<std::int64_t>(counters().tonesScheduled);
    }

    quenvo::PortAudioStream::Counters counters() const
    {
        quenvo::PortAudioStream::Counters sum = m_closedStreams;
        sum.renderedFrames += m_stream.renderedFrames;
        sum.tonesScheduled += m_stream.tonesScheduled;
        sum.lateTones += m_stream.lateTones;
        sum.underflows += m_stream.underflows;
        return sum;
    }

    void minutePassed()
    {
        ++m_minute;
        if (m_minute < m_minutes) {
            report();
            return;
        }
        m_minuteTimer.stop();
        m_ticks.setEnabled(false);
        m_output.release();
        m_closeDeadline = quenvo::SteadyClock::now() + kCloseLimit;
        waitForClose();
    }

    void waitForClose()
    {
        if (m_output.status().streaming && quenvo::SteadyClock::now() < m_closeDeadline) {
            QTimer::singleShot(50ms, this, &Soak::waitForClose);
            return;
        }
        m_closedInTime = !m_output.status().streaming;
        m_watchTimer.stop();
        watchStream();
        QTimer::singleShot(kDrain, this, [this] {
            takeSamples();
            report();
            summarise();
            m_finishing = true;
            m_recorder.terminate();
            QCoreApplication::exit(0);
        });
    }

    void report()
    {
        watchStream();
        const auto counters = this->counters();
        const std::chrono::microseconds cpu = cpuTime();
        std::vector<double> magnitudes(m_heard.errors.size());
        std::transform(m_heard.errors.begin(), m_heard.errors.end(), magnitudes.begin(),
                       [](double e) { return std::abs(e); });
        double meanError = 0.0;
        double meanMagnitude = 0.0;
        for (std::size_t i = 0; i < magnitudes.size(); ++i) {
            meanError += m_heard.errors[i];
            meanMagnitude += magnitudes[i];
        }
        const auto count = static_cast<double>(std::max<std::size_t>(magnitudes.size(), 1));
        const auto offByFrame
            = std::count_if(magnitudes.begin(), magnitudes.end(), [](double m) { return m > 1.0; });
        const std::int64_t rssKb = quenvo::bench::statusKb(0, "VmRSS").value_or(-1);
        m_firstRssKb = m_firstRssKb < 0 ? rssKb : m_firstRssKb;
        m_lastRssKb = rssKb;
        const QByteArray residual
            = m_unpaired ? QByteArray("-") : QByteArray::number(m_heard.worstResidual, 'f', 4);
        const QByteArray lengths = m_heard.tones == 0
            ? QByteArray("-")
            : QByteArray::number(m_heard.shortest) + ".." + QByteArray::number(m_heard.longest);
        std::printf(
            "%4d %8lld %8lld %9llu %6llu %5llu %6lld %8zu %+9.4f %7.4f %7.4f %7.4f %6lld "
            "%7s %7lld %7.1f %9s %6.4f %5lld %5s %5lld %4lld\n",
            m_minute, static_cast<long long>(rssKb), static_cast<long long>(m_played),
            static_cast<unsigned long long>(counters.tonesScheduled),
            static_cast<unsigned long long>(counters.underflows),
            static_cast<unsigned long long>(counters.lateTones),
            static_cast<long long>(m_heard.tones), magnitudes.size(), meanError / count,
            meanMagnitude / count, quenvo::bench::percentile(magnitudes, 0.99),
            quenvo::bench::percentile(magnitudes, 1.0), static_cast<long long>(offByFrame),
            residual.constData(), static_cast<long long>(m_heard.timeLineGaps),
            std::chrono::duration<double, std::milli>(m_heard.timeLineGapTotal).count(),
            lengths.constData(), m_heard.tones == 0 ? 0.0 : m_heard.lowestPeak,
            static_cast<long long>((cpu - m_minuteStartCpu).count() / 1000),
            quenvo::bench::loadAverage().split(' ').value(0).constData(),
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(m_longestStall).count()),
            static_cast<long long>(m_lostThisMinute));
        std::fflush(stdout);
        m_minuteStartCpu = cpu;
        m_longestStall = {};
        m_lostThisMinute = 0;
        m_total.timeLineGaps += m_heard.timeLineGaps;
        m_total.timeLineGapTotal += m_heard.timeLineGapTotal;
        m_heard.clear();
    }

    void summarise()
    {
        const auto counters = this->counters();
        std::printf("stream %s after release(); %llu tones scheduled, %llu late, %llu underflows "
                    "(all streams); %lld streams lost; %lld tones ended on the UI side\n",
                    m_closedInTime ? "closed" : "STILL OPEN",
                    static_cast<unsigned long long>(counters.tonesScheduled),
                    static_cast<unsigned long long>(counters.lateTones),
                    static_cast<unsigned long long>(counters.underflows),
                    static_cast<long long>(m_total.lost), static_cast<long long>(m_played));
        std::printf("%lld tones handed to the output, %lld of them never scheduled by a stream "
                    "(dropped)\n",
                    static_cast<long long>(m_submitted), static_cast<long long>(unscheduled()));
        std::printf("heard %lld tones, %lld spacings: mean |e| %.5f frames, max |e| %.4f frames "
                    "(%.5f ms); %lld off by more than 0.01 frame, %lld by more than 1 frame\n",
                    static_cast<long long>(m_total.tones), static_cast<long long>(m_total.spacings),
                    m_total.spacings == 0
                        ? 0.0
                        : m_total.sumMagnitude / static_cast<double>(m_total.spacings),
                    m_total.worst, m_total.worst * 1000.0 / kRecordRateHz,
                    static_cast<long long>(m_total.offByHundredth),
                    static_cast<long long>(m_total.offByFrame));
        std::printf("time line: %lld gaps made on the UI side, %.1f ms in all; worst |heard "
                    "spacing - time line spacing| %.4f frames%s\n",
                    static_cast<long long>(m_total.timeLineGaps),
                    std::chrono::duration<double, std::milli>(m_total.timeLineGapTotal).count(),
                    m_total.worstResidual, m_unpaired ? " (until tones were dropped)" : "");
        std::printf("memory: VmRSS %lld kB after the first minute, %lld kB at the end (%+lld kB); "
                    "VmHWM %lld kB\n",
                    static_cast<long long>(m_firstRssKb), static_cast<long long>(m_lastRssKb),
                    static_cast<long long>(m_lastRssKb - m_firstRssKb),
                    static_cast<long long>(quenvo::bench::statusKb(0, "VmHWM").value_or(-1)));
        std::printf("load average at the end %s\n", quenvo::bench::loadAverage().constData());
        std::fflush(stdout);
    }

    void recorderFinished()
    {
        if (!m_finishing)
            fail(QStringLiteral("parec stopped: %1")
                     .arg(QString::fromLocal8Bit(m_recorder.readAllStandardError()).trimmed()));
    }

    int m_minutes;
    quenvo::PortAudioToneOutput m_output;
    quenvo::ToneEngine m_engine;
    quenvo::QtPeriodicTimer m_platformTimer;
    quenvo::TickTimer m_ticks;
    QProcess m_recorder;
    QByteArray m_pending; // an odd byte left over between reads
    StreamingOnsets m_onsets;
    std::optional<double> m_lastOnset;
    std::optional<quenvo::SteadyTime> m_lastStart; // of the tone heard last, on the time line
    std::optional<quenvo::SteadyTime> m_timeLineEnd;
    std::deque<quenvo::SteadyTime> m_unheardStarts; // played, not yet heard
    std::int64_t m_submitted = 0; // tones handed to the output
    bool m_unpaired = false; // tones were dropped: heard ones can no longer be paired
    HeardFigures m_heard;
    struct
    {
        std::int64_t tones = 0;
        std::int64_t spacings = 0;
        double sumMagnitude = 0.0;
        double worst = 0.0;
        double worstResidual = 0.0;
        std::int64_t timeLineGaps = 0;
        std::chrono::nanoseconds timeLineGapTotal {0};
        std::int64_t offByHundredth = 0;
        std::int64_t lost = 0;
        std::int64_t offByFrame = 0;
    } m_total;
    QTimer m_minuteTimer;
    QTimer m_watchTimer;
    quenvo::SteadyTime m_startedAt;
    bool m_streamOpen = false;
    quenvo::PortAudioStream::Counters m_stream; // the open stream's, as last seen
    quenvo::PortAudioStream::Counters m_closedStreams; // sums over the streams closed so far
    quenvo::SteadyTime m_lastProgress;
    std::chrono::nanoseconds m_longestStall {0}; // this minute, without rendering progress
    std::int64_t m_lostThisMinute = 0;
    bool m_lit = false;
    bool m_finishing = false;
    bool m_closedInTime = false;
    int m_minute = 0;
    std::int64_t m_played = 0;
    std::int64_t m_firstRssKb = -1;
    std::int64_t m_lastRssKb = -1;
    std::chrono::microseconds m_minuteStartCpu {0};
    quenvo::SteadyTime m_closeDeadline;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const std::optional<int> minutesArgument
        = quenvo::bench::countArgument(argc, argv, kDefaultMinutes, kMaxMinutes, "minutes");
    if (!minutesArgument)
        return 1;
    const int minutes = *minutesArgument;
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr, "%s: no test sound server; run it under scripts/with-test-services\n",
                     argv[0]);
        return 1;
    }
    Soak soak(minutes);
    QTimer::singleShot(0, &soak, &Soak::start);
    return QCoreApplication::exec();
}
