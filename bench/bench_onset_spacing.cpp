// Lights the coil on the program's own sound path (Coil, PulseToneSink, QtAlarm) for a number
// of tones or of minutes, records the test sound server's null sink as it plays and prints how far
// the onsets heard stray from their spacing. The recording is analysed as it arrives and never
// kept, so a run may last hours; with --minutes a line is printed each minute. Prints figures only.
//   scripts/with-test-services build/bench/bench_onset_spacing
//       [--tones N | --minutes M] [--interval MS] [--tone-ms MS]

#include "BenchSupport.h"
#include "testsupport/TickedPlayback.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quenvo::ScheduledTone;
using quenvo::SteadyClock;
using quenvo::analysis::DetectedTone;

constexpr int kRateHz = quenvo::testing::MonitorRecorder::kRateHz;
constexpr std::int32_t kBaseFrequencyHz = 13000;
// Upper bounds handed to numberOption; 24 * 60 caps --minutes at one day of playing.
constexpr int kMaxMinutes = 24 * 60;
constexpr int kMaxTones = 1'000'000;
// A heard tone is paired with the first tone handed to the sink that has its pitch to within this
// (it is measured to about 0.01 Hz); the tones handed before that one were never heard. Pairing
// looks this far ahead, and gives up beyond.
constexpr double kPairedWithinHz = 5.0;
constexpr std::size_t kPairedWithin = 64;

// Converts recorder frames to milliseconds at the monitor's rate, as the summary does for the
// nominal spacing and the worst error.
double framesToMs(double frames)
{
    return frames * 1000.0 / kRateHz;
}

// What was heard over one stretch of the run. The vectors keep their capacity, so the bench's own
// memory settles after the first stretch.
struct Stretch
{
    std::vector<double> errors; // |heard spacing - nominal spacing|, frames
    std::vector<double> lateMs; // how late the coil handed each tone to the sink
    double worstResidual = 0.0; // |heard spacing - the same two starts' spacing on the time line|
    double worstFrequencyErrorHz = 0.0;
    std::int64_t heard = 0;
    std::int64_t lost = 0; // handed to the sink, never heard
    // Starts at the largest value so the first heard tone sets it; the summary prints 0 instead
    // when nothing was heard.
    std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
    std::int64_t longest = 0;
    // Starts above any peak the heard tones reach here, so the first tone sets it; report prints 0
    // for a stretch with no tones heard.
    double lowestPeak = 1.0;
    double highestPeak = 0.0;

    // The fresh Stretch takes over both vectors, emptied, before the move assignment, so counters
    // and extremes return to their defaults while the vectors' allocations survive into the next
    // stretch.
    void clear()
    {
        Stretch fresh;
        fresh.errors = std::move(errors);
        fresh.errors.clear();
        fresh.lateMs = std::move(lateMs);
        fresh.lateMs.clear();
        *this = std::move(fresh);
    }
};

// Receives each tone handed to the sink and each tone heard from TickedPlayback's signals, pairs
// them by pitch, and gathers per-stretch figures that report folds into m_total once a minute, or
// summarise folds once at the end.
class OnsetSpacing : public QObject
{
public:
    // The nominal spacing in frames is max(interval, tone length) × kRateHz / 1000: with a 300 ms
    // interval and 10 ms tones it is 300 ms of frames, with 406 ms tones it is 406 ms of frames.
    OnsetSpacing(const quenvo::testing::PlaybackPlan &plan, bool minutely)
        : m_spacingFrames(static_cast<double>(std::max<std::int64_t>(plan.settings.intervalMs,
                                                                     plan.settings.toneLengthMs))
                          * kRateHz / 1000.0),
          m_playback(plan), m_minutely(minutely)
    {
        connect(&m_playback, &quenvo::testing::TickedPlayback::toneHanded, this,
                &OnsetSpacing::handed);
        connect(&m_playback, &quenvo::testing::TickedPlayback::toneHeard, this,
                &OnsetSpacing::heard);
        m_minuteTimer.setTimerType(Qt::PreciseTimer);
        // The counter is incremented before reporting, so the first row is minute 1.
        connect(&m_minuteTimer, &QTimer::timeout, this, [this] { report(++m_minute); });
    }

    // The minute timer runs only while m_playback.run() does; an empty string from run means
    // success.
    int run()
    {
        if (m_minutely) {
            // The column headings follow the order of the fields printed by report.
            std::printf("%4s %8s %8s %7s %9s %6s %5s %7s %5s %8s %8s %8s %8s %6s %8s %9s %6s "
                        "%6s %5s %s\n",
                        "min", "VmRSS_kB", "handed", "dropped", "scheduled", "underf", "late",
                        "heard", "lost", "mean|e|", "p99|e|", "max|e|", "|e|>1", "max|r|",
                        "late_ms", "len", "peak", "Hz_err", "load", "stream");
            m_minuteTimer.start(1min);
        }
        const QString error = m_playback.run();
        m_minuteTimer.stop();
        if (!error.isEmpty()) {
            std::fprintf(stderr, "bench_onset_spacing: %s\n", qPrintable(error));
            return 1;
        }
        // The last partial minute gets its own row, numbered one past the last full one; report
        // folds it, so summarise must not fold it again.
        if (m_minutely)
            report(m_minute + 1);
        summarise();
        return 0;
    }

private:
    // Records how late each hand-over came and queues the tone in m_unheard for heard() to pair
    // with.
    void handed(const ScheduledTone &tone)
    {
        // A tone is due to be handed over its lead before its start; those due before the coil
        // was lit are handed over as it is lit, with the first.
        const quenvo::SteadyTime now = SteadyClock::now();
        if (!m_litAt)
            m_litAt = now;
        // Example: with a lead longer than a tone's start from lighting, start - lead falls before
        // m_litAt, so the tone is due at lighting and its lateness is measured from there.
        const auto due = std::max(tone.start - m_playback.lead(), *m_litAt);
        m_stretch.lateMs.push_back(std::chrono::duration<double, std::milli>(now - due).count());
        m_unheard.push_back(tone);
        ++m_handed;
    }

    // Pairs the heard tone with the earliest of the next kPairedWithin unheard tones whose pitch
    // is within kPairedWithinHz; the spacing error uses consecutive heard onsets whether or not
    // pairing still holds.
    void heard(const DetectedTone &tone)
    {
        std::optional<ScheduledTone> asked;
        if (m_paired) {
            const auto limit = m_unheard.begin()
                + static_cast<std::ptrdiff_t>(std::min(m_unheard.size(), kPairedWithin));
            const auto match = std::find_if(m_unheard.begin(), limit, [&](const ScheduledTone &t) {
                return std::abs(tone.frequencyHz - t.frequencyHz) <= kPairedWithinHz;
            });
            // A tone matching none of them ends pairing for the rest of the run; m_paired never
            // becomes true again.
            if (match == limit) {
                m_paired = false;
                // m_total.heard holds only folded stretches, so adding the current stretch's count
                // plus one gives this tone's number in the run.
                std::printf("     tone %lld, heard at %.2f Hz, is none of the next %zu asked for: "
                            "later ones are not paired (lost, Hz_err, max|r|: -)\n",
                            static_cast<long long>(m_total.heard) + m_stretch.heard + 1,
                            tone.frequencyHz, kPairedWithin);
            } else {
                // Every tone ahead of the match was skipped by the sound: a match at the third
                // position counts 2 lost, and all three are dropped from the queue.
                m_stretch.lost += match - m_unheard.begin();
                asked = *match;
                m_unheard.erase(m_unheard.begin(), match + 1);
                m_stretch.worstFrequencyErrorHz
                    = std::max(m_stretch.worstFrequencyErrorHz,
                               std::abs(tone.frequencyHz - asked->frequencyHz));
            }
        }
        if (m_lastHeard) {
            const double spacing = tone.onsetFrame - m_lastHeard->onsetFrame;
            // Example: at a 300 ms nominal spacing, onsets one frame further apart give an error
            // of 1.0, which offBySample does not count, since it counts only errors above 1.
            const double error = std::abs(spacing - m_spacingFrames);
            m_stretch.errors.push_back(error);
            ++m_total.spacings;
            m_total.sumError += error;
            m_total.worstError = std::max(m_total.worstError, error);
            m_total.offBySample += error > 1.0 ? 1 : 0;
            if (asked && m_lastAsked) {
                // The seconds between the two tones' starts on the coil's time line times kRateHz
                // give frames, so the residual leaves out whatever the time line itself strays
                // from the nominal spacing.
                const double timeLine
                    = std::chrono::duration<double>(asked->start - m_lastAsked->start).count()
                    * kRateHz;
                m_stretch.worstResidual
                    = std::max(m_stretch.worstResidual, std::abs(spacing - timeLine));
            }
        }
        m_lastHeard = tone;
        // An unpaired tone clears m_lastAsked, so the next residual is skipped rather than
        // measured against an older tone.
        m_lastAsked = asked;
        ++m_stretch.heard;
        m_stretch.shortest = std::min(m_stretch.shortest, tone.lengthFrames);
        m_stretch.longest = std::max(m_stretch.longest, tone.lengthFrames);
        m_stretch.lowestPeak = std::min(m_stretch.lowestPeak, tone.peak);
        m_stretch.highestPeak = std::max(m_stretch.highestPeak, tone.peak);
    }

    // Lost, residual and frequency error stop being gathered once pairing ends, so they print as
    // "-" from then on.
    QByteArray paired(double value, int decimals) const
    {
        return m_paired ? QByteArray::number(value, 'f', decimals) : QByteArray("-");
    }

    // Spacings, error sum, worst error and off-by-a-sample counts go straight into m_total in
    // heard(); only the rest are merged here, the lateness through the stretch's top (1.0)
    // percentile.
    void fold()
    {
        m_total.heard += m_stretch.heard;
        m_total.lost += m_stretch.lost;
        m_total.worstResidual = std::max(m_total.worstResidual, m_stretch.worstResidual);
        m_total.worstFrequencyErrorHz
            = std::max(m_total.worstFrequencyErrorHz, m_stretch.worstFrequencyErrorHz);
        m_total.shortest = std::min(m_total.shortest, m_stretch.shortest);
        m_total.longest = std::max(m_total.longest, m_stretch.longest);
        m_total.lowestPeak = std::min(m_total.lowestPeak, m_stretch.lowestPeak);
        m_total.highestPeak = std::max(m_total.highestPeak, m_stretch.highestPeak);
        m_total.mostLateMs
            = std::max(m_total.mostLateMs, quenvo::bench::percentile(m_stretch.lateMs, 1.0));
    }

    // Per-stretch columns cover only tones heard since the previous row, while handed, dropped,
    // scheduled, underflows and late are running totals; the row is then folded and the stretch
    // cleared.
    void report(int minute)
    {
        const quenvo::PulseToneSink::Status status = m_playback.status();
        const std::vector<double> &errors = m_stretch.errors;
        double sum = 0.0;
        for (const double error : errors)
            sum += error;
        const QByteArray lengths = m_stretch.heard == 0
            ? QByteArray("-")
            : QByteArray::number(m_stretch.shortest) + ".." + QByteArray::number(m_stretch.longest);
        // VmRSS prints -1 where statusKb finds nothing, and the load column keeps only the first
        // field of the load average.
        std::printf("%4d %8lld %8lld %7llu %9llu %6llu %5llu %7lld %5s %8.4f %8.4f %8.4f %8lld "
                    "%6s %8.1f %9s %6.4f %6s %5s %s\n",
                    minute,
                    static_cast<long long>(quenvo::bench::statusKb(0, "VmRSS").value_or(-1)),
                    static_cast<long long>(m_handed),
                    static_cast<unsigned long long>(m_playback.coil().droppedTones()),
                    static_cast<unsigned long long>(status.tonesScheduled),
                    static_cast<unsigned long long>(status.underflows),
                    static_cast<unsigned long long>(status.lateTones),
                    static_cast<long long>(m_stretch.heard),
                    paired(static_cast<double>(m_stretch.lost), 0).constData(),
                    errors.empty() ? 0.0 : sum / static_cast<double>(errors.size()),
                    quenvo::bench::percentile(errors, 0.99), quenvo::bench::percentile(errors, 1.0),
                    static_cast<long long>(std::count_if(errors.begin(), errors.end(),
                                                         [](double e) { return e > 1.0; })),
                    paired(m_stretch.worstResidual, 4).constData(),
                    quenvo::bench::percentile(m_stretch.lateMs, 1.0), lengths.constData(),
                    m_stretch.heard == 0 ? 0.0 : m_stretch.lowestPeak,
                    paired(m_stretch.worstFrequencyErrorHz, 2).constData(),
                    quenvo::bench::loadAverage().split(' ').value(0).constData(),
                    status.streaming ? "playing" : "corked");
        // Flushed so each row appears as its minute ends, even when stdout is not a terminal.
        std::fflush(stdout);
        fold();
        m_stretch.clear();
    }

    // With --minutes, report has already folded and cleared every stretch, so the errors here are
    // empty and p99 points to the rows above; without it, this one stretch holds the whole run and
    // is folded here.
    void summarise()
    {
        const quenvo::PulseToneSink::Status status = m_playback.status();
        const auto &counters = status;
        const std::vector<double> &errors = m_stretch.errors; // the whole run, without --minutes
        const QByteArray p99 = m_minutely
            ? QByteArray("(per minute above)")
            : QByteArray::number(quenvo::bench::percentile(errors, 0.99), 'f', 4);
        if (!m_minutely)
            fold();
        std::printf("stream: %d Hz, %llu tones scheduled, %llu late, %llu underflows; closed after "
                    "the coil went out\n",
                    status.sampleRateHz, static_cast<unsigned long long>(counters.tonesScheduled),
                    static_cast<unsigned long long>(counters.lateTones),
                    static_cast<unsigned long long>(counters.underflows));
        std::printf(
            "coil: %lld tones handed to the sink, at most %.1f ms after they were due "
            "(the lead is %lld ms); %llu dropped for want of time\n",
            static_cast<long long>(m_handed), m_total.mostLateMs,
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(m_playback.lead()).count()),
            static_cast<unsigned long long>(m_playback.coil().droppedTones()));
        std::printf("recorded: %lld tones heard in %.1f s, %s of those handed to the sink never "
                    "heard; worst frequency error %s Hz against the tone asked for\n",
                    static_cast<long long>(m_total.heard),
                    static_cast<double>(m_playback.framesRecorded()) / kRateHz,
                    paired(static_cast<double>(m_total.lost), 0).constData(),
                    paired(m_total.worstFrequencyErrorHz, 2).constData());
        // Both length and peak ranges print as 0 for the low end when nothing was heard, since
        // those fields start at their extremes.
        std::printf("tone lengths above the threshold: %lld .. %lld frames; peaks %.4f .. %.4f\n",
                    static_cast<long long>(m_total.heard ? m_total.shortest : 0),
                    static_cast<long long>(m_total.longest), m_total.heard ? m_total.lowestPeak : 0,
                    m_total.highestPeak);
        // With fewer than two heard tones no spacing exists, and the mean is 0 instead of a
        // division by zero.
        const double mean
            = m_total.spacings ? m_total.sumError / static_cast<double>(m_total.spacings) : 0.0;
        std::printf(
            "onset spacing error |e| from %.3f ms over %lld spacings: mean %.4f, p99 %s, max "
            "%.4f samples (max %.5f ms); %lld off by more than 1 sample\n",
            framesToMs(m_spacingFrames), static_cast<long long>(m_total.spacings), mean,
            p99.constData(), m_total.worstError, framesToMs(m_total.worstError),
            static_cast<long long>(m_total.offBySample));
        std::printf("against the coil's time line (the same two tones' starts): max |r| %s "
                    "samples\n",
                    paired(m_total.worstResidual, 4).constData());
        std::printf("memory: VmHWM %lld kB; load average at the end %s\n",
                    static_cast<long long>(quenvo::bench::statusKb(0, "VmHWM").value_or(-1)),
                    quenvo::bench::loadAverage().constData());
    }

    double m_spacingFrames; // tones longer than the interval follow each other back to back
    quenvo::testing::TickedPlayback m_playback;
    bool m_minutely;
    QTimer m_minuteTimer;
    int m_minute = 0;
    std::int64_t m_handed = 0;
    std::optional<quenvo::SteadyTime> m_litAt; // as the first tone was handed over
    std::deque<ScheduledTone> m_unheard; // handed to the sink, not heard yet
    bool m_paired = true;
    std::optional<DetectedTone> m_lastHeard;
    std::optional<ScheduledTone> m_lastAsked; // the tone m_lastHeard was paired with
    Stretch m_stretch;
    // Whole-run figures that summarise prints.
    struct
    {
        std::int64_t heard = 0;
        std::int64_t lost = 0;
        std::int64_t spacings = 0;
        double sumError = 0.0;
        double worstError = 0.0;
        std::int64_t offBySample = 0;
        double worstResidual = 0.0;
        double worstFrequencyErrorHz = 0.0;
        std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
        std::int64_t longest = 0;
        double lowestPeak = 1.0;
        double highestPeak = 0.0;
        double mostLateMs = 0.0;
    } m_total;
};

// A whole number from 1 to `maximum`, or a message on stderr.
std::optional<int> numberOption(const QCommandLineParser &parser, const QString &name, int fallback,
                                int maximum)
{
    // An unset option returns the fallback without checking it against the maximum.
    if (!parser.isSet(name))
        return fallback;
    const QByteArray text = parser.value(name).toLatin1();
    const std::optional<int> value = quenvo::bench::positiveNumber(text.toStdString());
    // On a bad value the message goes to stderr and nullopt is returned, so main can parse all
    // four options before giving up.
    if (!value || *value > maximum) {
        std::fprintf(stderr, "bench_onset_spacing: --%s takes a whole number from 1 to %d\n",
                     qPrintable(name), maximum);
        return std::nullopt;
    }
    return value;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays tones through the program's sound path into the test sound server and prints how "
        "far their onsets stray from their spacing."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("tones"), QStringLiteral("How many tones (default 100)."),
         QStringLiteral("N")},
        {QStringLiteral("minutes"), QStringLiteral("For how long instead, with a line a minute."),
         QStringLiteral("M")},
        {QStringLiteral("interval"), QStringLiteral("The interval, ms (default 300)."),
         QStringLiteral("MS")},
        {QStringLiteral("tone-ms"),
         QStringLiteral("The tone length, ms (default 10; the window's are 10, 150, 300, 406)."),
         QStringLiteral("MS")},
    });
    parser.process(application);
    const std::optional<int> tones = numberOption(parser, QStringLiteral("tones"), 100, kMaxTones);
    const std::optional<int> minutes
        = numberOption(parser, QStringLiteral("minutes"), 1, kMaxMinutes);
    const std::optional<int> intervalMs
        = numberOption(parser, QStringLiteral("interval"), 300, 5000);
    const std::optional<int> toneMs = numberOption(parser, QStringLiteral("tone-ms"), 10, 5000);
    if (!tones || !minutes || !intervalMs || !toneMs)
        return 1;
    if (parser.isSet(QStringLiteral("tones")) && parser.isSet(QStringLiteral("minutes"))) {
        std::fprintf(stderr, "bench_onset_spacing: give --tones or --minutes, not both\n");
        return 1;
    }
    // The recording and playback go to the test sound server named by this variable, so a run
    // without it would play elsewhere.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr,
                     "bench_onset_spacing: no test sound server; run it under "
                     "scripts/with-test-services\n");
        return 1;
    }

    const bool minutely = parser.isSet(QStringLiteral("minutes"));
    const int spacingMs = std::max(*intervalMs, *toneMs);
    // With --minutes the tone count is minutes × 60 000 / spacing: 60 minutes at 300 ms gives 12
    // 000 tones; at the caps, 1440 × 60 000 still fits an int.
    const quenvo::testing::PlaybackPlan plan {
        .toneCount = minutely ? *minutes * 60'000 / spacingMs : *tones,
        .settings = {.intervalMs = static_cast<std::uint32_t>(*intervalMs),
                     .toneLengthMs = *toneMs,
                     .baseFrequencyHz = kBaseFrequencyHz}};
    std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(),
                quenvo::bench::loadAverage().constData());
    std::printf("lighting the coil for %d tones of %d ms every %d ms (onsets %d ms apart), from "
                "%d Hz up\n",
                plan.toneCount, *toneMs, *intervalMs, spacingMs, kBaseFrequencyHz);
    // The legend gives one sample in microseconds, 1e6 / kRateHz, so the sample figures in the
    // rows can be read as time.
    if (minutely)
        std::printf(
            "e: heard spacing - %d ms in samples (1 = %.1f us); r: heard spacing - the "
            "same two tones' spacing on the coil's time line; late_ms: longest a tone's "
            "hand-over to the sink came after it was due; dropped: tones the coil dropped for "
            "want of time; Hz_err: worst against the tone asked for\n",
            spacingMs, 1e6 / kRateHz);
    std::fflush(stdout);
    OnsetSpacing bench(plan, minutely);
    return bench.run();
}
