// Keeps the coil lit for a while on the program's own sink, against a private PulseAudio whose
// sink is suspended for 2 s every few minutes, and accounts for every tone the coil hands over:
// heard on the null sink's monitor, or due while the sink was suspended or the sound was coming
// back, which the program counts as dropped. Prints a line per suspend and a summary; figures
// only.
//   build/bench/bench_healing_soak [minutes] [minutes between suspends]   (60, 5)
// Or, per fault of the sound server as desktops meet it (its sink suspended, killed and
// restarted, stopped, started after lighting), on a private PulseAudio or PipeWire, with busy
// loops beside it if asked: how long after the server is back the first tone is heard.
//   build/bench/bench_healing_soak faults pulseaudio|pipewire [runs] [--busy N]

#include "BenchSupport.h"
#include "HealingFaults.h"
#include "platform/PulseToneSink.h"
#include "platform/QtAlarm.h"
#include "platform/SystemClock.h"
#include "testsupport/MonitorRecorder.h"
#include "testsupport/Pactl.h"
#include "testsupport/PrivateSoundServer.h"
#include "testsupport/RecordingSuspendBlocker.h"
#include "testsupport/ToneSinkTap.h"
#include "tone/Coil.h"

#include <QCoreApplication>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quenvo::ScheduledTone;
using quenvo::SteadyClock;
using quenvo::SteadyTime;
using quenvo::analysis::DetectedTone;

constexpr std::int32_t kToneMs = 10;
constexpr auto kSuspension = 2s;
// Tones due from a little before the suspension until this long after it may go unheard: the
// stall is noticed a second in, and a new stream plays within a second of the sink's return.
constexpr auto kBefore = 500ms;
constexpr auto kAfter = 3s;
// Heard tones are matched to the next tones handed over with their pitch, this many at most ahead.
constexpr std::size_t kMatchWindow = 64;

struct Suspension
{
    SteadyTime from;
    SteadyTime back;
    std::int64_t notHeard = 0;
    std::optional<SteadyTime> firstHeardAfter; // the start of the first tone heard after it
};

double seconds(std::chrono::nanoseconds duration)
{
    return std::chrono::duration<double>(duration).count();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "faults") {
        const std::optional<quenvo::bench::ServerPlan> plan
            = quenvo::bench::serverPlan(argc, argv, 2, 1);
        return plan ? quenvo::bench::healAfterFaults(*plan) : 2;
    }
    const int minutes = quenvo::bench::numberArgument(argc, argv, 1, 60);
    const int every = quenvo::bench::numberArgument(argc, argv, 2, 5);
    if (minutes <= 0 || every <= 0 || argc > 3) {
        std::fprintf(stderr, "usage: bench_healing_soak [minutes] [minutes between suspends]\n");
        return 2;
    }
    quenvo::testing::PrivateSoundServer server;
    if (const QString error = server.start(); !error.isEmpty()) {
        std::fprintf(stderr, "no sound server: %s\n", qPrintable(error));
        return 1;
    }

    quenvo::PulseToneSink sink;
    quenvo::testing::ToneSinkTap tap(sink);
    std::vector<ScheduledTone> handed;
    tap.onPlay = [&handed](const ScheduledTone &tone) { handed.push_back(tone); };
    quenvo::SystemClock clock;
    quenvo::QtAlarm alarm;
    quenvo::testing::RecordingSuspendBlocker suspendBlocker;
    quenvo::Coil coil(tap, clock, alarm, suspendBlocker);
    quenvo::testing::MonitorRecorder recorder(kToneMs, server.clientEnvironment());
    std::vector<DetectedTone> heard;
    QObject::connect(&recorder, &quenvo::testing::MonitorRecorder::toneHeard,
                     [&heard](const DetectedTone &tone) { heard.push_back(tone); });
    if (const QString error = recorder.start(); !error.isEmpty()) {
        std::fprintf(stderr, "no recording: %s\n", qPrintable(error));
        return 1;
    }

    const SteadyTime litAt = SteadyClock::now();
    coil.light({.intervalMs = 300, .toneLengthMs = kToneMs, .baseFrequencyHz = 13000});
    std::vector<Suspension> suspensions;
    const auto end = litAt + std::chrono::minutes(minutes);
    for (auto next = litAt + std::chrono::minutes(every); next + kSuspension + kAfter < end;
         next += std::chrono::minutes(every)) {
        QTest::qWait(static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(next - SteadyClock::now()).count()));
        Suspension suspension;
        suspension.from = SteadyClock::now();
        const QString suspended
            = quenvo::testing::runPactl(server.clientEnvironment(), {"suspend-sink", "nul", "1"});
        QTest::qWait(static_cast<int>(std::chrono::milliseconds(kSuspension).count()));
        const QString resumed
            = quenvo::testing::runPactl(server.clientEnvironment(), {"suspend-sink", "nul", "0"});
        suspension.back = SteadyClock::now();
        if (!suspended.isEmpty() || !resumed.isEmpty())
            std::fprintf(stderr, "pactl: %s%s\n", qPrintable(suspended), qPrintable(resumed));
        suspensions.push_back(suspension);
    }
    QTest::qWait(static_cast<int>(
        std::chrono::ceil<std::chrono::milliseconds>(end - SteadyClock::now()).count()));
    const SteadyTime outAt = SteadyClock::now();
    coil.extinguish();
    if (!QTest::qWaitFor([&sink] { return !sink.status().streaming; }, 10'000))
        std::fprintf(stderr, "the stream was still open 10 s after the coil went out\n");
    QTest::qWait(3000); // the sound server's and the recorder's buffers
    recorder.stop();
    const quenvo::PulseToneSink::Status status = sink.status();

    // Each heard tone is the next one handed over at its pitch; a tone cut in two by an underflow
    // is heard twice within its length.
    std::vector<bool> wasHeard(handed.size(), false);
    std::size_t next = 0;
    std::int64_t unmatched = 0;
    std::int64_t cutInTwo = 0;
    std::optional<double> previousOnset;
    for (const DetectedTone &tone : heard) {
        const double onset = tone.onsetFrame / quenvo::testing::MonitorRecorder::kRateHz;
        if (previousOnset && next > 0 && onset - *previousOnset < (kToneMs + 5) / 1000.0
            && std::abs(handed[next - 1].frequencyHz - tone.frequencyHz) < 2.0) {
            ++cutInTwo;
            continue;
        }
        std::size_t at = next;
        while (at < handed.size() && at < next + kMatchWindow
               && std::abs(handed[at].frequencyHz - tone.frequencyHz) >= 2.0)
            ++at;
        if (at == handed.size() || at == next + kMatchWindow) {
            ++unmatched;
            continue;
        }
        wasHeard[at] = true;
        next = at + 1;
        previousOnset = onset;
    }

    std::int64_t dueWhileLit = 0;
    std::int64_t heardCount = 0;
    std::int64_t notHeardElsewhere = 0;
    QStringList elsewhere;
    for (std::size_t i = 0; i < handed.size(); ++i) {
        const ScheduledTone &tone = handed[i];
        if (tone.start >= outAt)
            continue; // withdrawn as the coil went out
        ++dueWhileLit;
        Suspension *around = nullptr;
        for (Suspension &suspension : suspensions) {
            if (tone.start >= suspension.from - kBefore && tone.start < suspension.back + kAfter)
                around = &suspension;
        }
        if (wasHeard[i]) {
            ++heardCount;
            if (around && tone.start >= around->back && !around->firstHeardAfter)
                around->firstHeardAfter = tone.start;
            continue;
        }
        if (around) {
            ++around->notHeard;
            continue;
        }
        ++notHeardElsewhere;
        elsewhere << QStringLiteral("%1 s").arg(seconds(tone.start - litAt), 0, 'f', 1);
    }

    std::printf("soak: %d min lit at 300 ms, 10 ms tones; sink suspended %.0f s every %d min, "
                "%zu times; load %s\n",
                minutes, seconds(kSuspension), every, suspensions.size(),
                quenvo::bench::loadAverage().constData());
    std::int64_t notHeardAround = 0;
    for (const Suspension &suspension : suspensions) {
        notHeardAround += suspension.notHeard;
        std::printf("  suspended at %6.1f s: %lld tones not heard; sound back %s after the sink\n",
                    seconds(suspension.from - litAt), static_cast<long long>(suspension.notHeard),
                    suspension.firstHeardAfter ? qPrintable(QStringLiteral("%1 s").arg(
                        seconds(*suspension.firstHeardAfter - suspension.back), 0, 'f', 2))
                                               : "never");
    }
    const std::uint64_t counted = coil.droppedTones() + status.lateTones + status.droppedTones;
    std::printf("tones due while lit %lld: heard %lld (%lld heard in two pieces), not heard "
                "around a suspension %lld, not heard elsewhere %lld%s%s; %lld heard that match "
                "none\n",
                static_cast<long long>(dueWhileLit), static_cast<long long>(heardCount),
                static_cast<long long>(cutInTwo), static_cast<long long>(notHeardAround),
                static_cast<long long>(notHeardElsewhere), elsewhere.isEmpty() ? "" : " at ",
                qPrintable(elsewhere.join(u", ")), static_cast<long long>(unmatched));
    std::printf("dropped as counted by the program %llu (coil %llu, late %llu, dropped by the "
                "stream %llu); "
                "last stream: %llu underflows\n",
                static_cast<unsigned long long>(counted),
                static_cast<unsigned long long>(coil.droppedTones()),
                static_cast<unsigned long long>(status.lateTones),
                static_cast<unsigned long long>(status.droppedTones),
                static_cast<unsigned long long>(status.underflows));
    // The end of the run: were the last tones heard?
    std::int64_t lastDue = 0;
    std::int64_t lastHeard = 0;
    for (std::size_t i = handed.size(); i-- > 0 && lastDue < 10;) {
        if (handed[i].start >= outAt)
            continue;
        ++lastDue;
        lastHeard += wasHeard[i] ? 1 : 0;
    }
    std::printf("at the end: %lld of the last %lld tones heard\n",
                static_cast<long long>(lastHeard), static_cast<long long>(lastDue));
    return 0;
}
