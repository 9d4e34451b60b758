/*
 * Measures how a lit coil recovers from faults in a private sound server. For each fault and run,
 * healOnce builds a fresh server, a PulseToneSink wrapped in a ToneSinkTap that logs every tone
 * handed over, and a Coil on the tap. It lights the coil, applies the fault, then records the null
 * sink's monitor with a TimedRecorder for kListen. The first recorded tone is matched by pitch to
 * the logged ones, and its delay after the server's return is printed and returned. healAll
 * collects those delays per fault under busy loops and prints their range.
 */
#include "HealingFaults.h"

#include "BenchSupport.h"
#include "TimedRecorder.h"
#include "platform/PulseToneSink.h"
#include "platform/QtAlarm.h"
#include "platform/SystemClock.h"
#include "testsupport/Pactl.h"
#include "testsupport/PrivatePipeWire.h"
#include "testsupport/PrivateSoundServer.h"
#include "testsupport/RecordingSuspendBlocker.h"
#include "testsupport/ToneFinder.h"
#include "testsupport/ToneSinkTap.h"
#include "tone/Coil.h"

#include <QTest>

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace quenvo::bench {

namespace {

using namespace std::chrono_literals;

constexpr std::int32_t kToneMs = 10;
// Listened to after the server is back: sound is to be back within 2 s, tones come every 300 ms.
constexpr auto kListen = 3500ms;
// How far a heard pitch may be from a handed tone's frequency for the two to count as the same
// tone.
constexpr double kPitchToleranceHz = 2.0;

// For StartedAfterLighting no server exists while the coil is lit, so that run measures joining a
// server late rather than healing.
enum class Fault { SinkSuspended, KilledAndRestarted, Stopped, StartedAfterLighting };

struct FaultName
{
    Fault fault;
    const char *name;
};
constexpr FaultName kFaults[] = {
    {Fault::SinkSuspended, "sink suspended 2 s"},
    {Fault::KilledAndRestarted, "killed and restarted"},
    {Fault::Stopped, "stopped 3 s"},
    {Fault::StartedAfterLighting, "started after lighting"},
};

// Fractional milliseconds, e.g. 1'500'000 ns gives 1.5.
double ms(std::chrono::nanoseconds duration)
{
    return static_cast<double>(duration.count()) / 1e6;
}

// Did what it was asked, or says what went wrong.
void check(const QString &error, const char *what)
{
    // A failed step only prints, and the run carries on, so the failure shows up as a late or
    // missing tone rather than an abort.
    if (!error.isEmpty())
        std::fprintf(stderr, "%s: %s\n", what, qPrintable(error));
}

// The coil lit on a fresh sink, the fault, and the recording from the server's return. Returns
// how long after it the first tone was heard, or nothing.
template<typename Server> std::optional<double> healOnce(Fault fault)
{
    Server server;
    // For StartedAfterLighting the server is started only after the coil is lit, in the switch
    // below.
    if (fault != Fault::StartedAfterLighting)
        check(server.start(), "start");
    PulseToneSink sink;
    testing::ToneSinkTap tap(sink);
    std::vector<ScheduledTone> handed;
    tap.onPlay = [&handed](const ScheduledTone &tone) { handed.push_back(tone); };
    SystemClock clock;
    QtAlarm alarm;
    testing::RecordingSuspendBlocker suspendBlocker;
    Coil coil(tap, clock, alarm, suspendBlocker);
    sink.open();
    // The 1.5 s wait lets about five tones, 300 ms apart, play before the fault.
    coil.light({.intervalMs = 300, .toneLengthMs = kToneMs, .baseFrequencyHz = 13000});
    QTest::qWait(1500);
    // Only tones handed over later than one second before this instant count as matches below.
    const SteadyTime faulted = SteadyClock::now();
    switch (fault) {
    case Fault::SinkSuspended:
        // Suspends the server's sink named nul through pactl, and resumes it 2 s later.
        check(testing::runPactl(server.clientEnvironment(), {"suspend-sink", "nul", "1"}),
              "suspend");
        QTest::qWait(2000);
        check(testing::runPactl(server.clientEnvironment(), {"suspend-sink", "nul", "0"}),
              "resume");
        break;
    case Fault::KilledAndRestarted:
        check(server.kill(), "kill");
        QTest::qWait(500);
        check(server.start(), "restart");
        break;
    case Fault::Stopped:
        // The server is frozen for 3 s and then let run again.
        check(server.freeze(), "stop");
        QTest::qWait(3000);
        check(server.thaw(), "continue");
        break;
    case Fault::StartedAfterLighting:
        check(server.start(), "start");
        break;
    }
    // Every delay printed below is measured from this instant, taken after the fault's last step
    // has returned.
    const SteadyTime back = SteadyClock::now();
    TimedRecorder recorder;
    // Without a recording, the run counts as never back.
    if (!recorder.start(server.clientEnvironment()))
        return std::nullopt;
    QTest::qWait(int(std::chrono::milliseconds(kListen).count()));
    recorder.stop();
    // The coil is put out before the sink's counters are read, so the counters cover the whole
    // run.
    coil.extinguish();
    const PulseToneSink::Status status = sink.status();

    // The shortest tone sought is kToneMs in frames: 10 * 96000 / 1000 = 960.
    const std::vector<analysis::DetectedTone> heard = analysis::findTones(
        recorder.samples, TimedRecorder::kRateHz, kToneMs * TimedRecorder::kRateHz / 1000);
    // The first tone heard, if it is one handed over around the fault or since: by its pitch.
    std::optional<double> backMs;
    QString which = QStringLiteral("none heard");
    if (!heard.empty()) {
        // Takes the earliest tone in the order handed over that is recent enough and within 2 Hz
        // of the first heard pitch.
        const auto match = std::ranges::find_if(handed, [&](const ScheduledTone &tone) {
            return tone.start > faulted - 1s
                && std::abs(tone.frequencyHz - heard.front().frequencyHz) <= kPitchToleranceHz;
        });
        // The delay comes from the first heard onset even when no handed tone matches it; an onset
        // heard 1.2 s after back gives 1200.
        backMs = ms(recorder.heardAt(heard.front().onsetFrame) - back);
        // For a match, this reports its index and when it and the tone before it were due relative
        // to back; when the match is the first handed tone, the one before is given as 0.
        which = match == handed.end()
            ? QStringLiteral("a pitch not handed over: %1 Hz").arg(heard.front().frequencyHz)
            : QStringLiteral("tone %1 of %2, due %3 ms after the server was back; the one "
                             "before, due %4 ms after, not heard")
                  .arg(match - handed.begin())
                  .arg(handed.size())
                  .arg(ms(match->start - back), 0, 'f', 0)
                  .arg(match == handed.begin() ? 0.0 : ms((match - 1)->start - back), 0, 'f', 0);
    }
    // The recording's origin relative to back shows how soon after the server's return the
    // recording began.
    std::printf("  sound back %s after the server (recording from %+.0f ms; %s); %zu heard in "
                "%.1f s; stream: %llu dropped, %llu late, %llu underflows, %llu re-anchors\n",
                backMs ? qPrintable(QStringLiteral("%1 ms").arg(*backMs, 0, 'f', 0)) : "never",
                ms(recorder.heardAt(0) - back), qPrintable(which), heard.size(),
                std::chrono::duration<double>(kListen).count(),
                static_cast<unsigned long long>(status.droppedTones),
                static_cast<unsigned long long>(status.lateTones),
                static_cast<unsigned long long>(status.underflows),
                static_cast<unsigned long long>(status.reanchors));
    std::fflush(stdout);
    return backMs;
}

// The busy loops run through every fault; runs that heard nothing count as never, and the range is
// printed only when some run heard a tone.
template<typename Server> int healAll(const ServerPlan &plan)
{
    BusyProcesses busy(plan.busyLoops);
    std::printf("%s, %d busy loops; load %s\n", plan.pipeWire ? "PipeWire" : "PulseAudio",
                busy.count(), loadAverage().constData());
    for (const FaultName &fault : kFaults) {
        std::printf("%s (load %s)\n", fault.name, loadAverage().constData());
        std::vector<double> backs;
        int never = 0;
        for (int run = 0; run < plan.runs; ++run) {
            if (const std::optional<double> backMs = healOnce<Server>(fault.fault))
                backs.push_back(*backMs);
            else
                ++never;
        }
        if (!backs.empty())
            std::printf("  => back %.0f .. %.0f ms after the server in %zu runs, never in %d\n",
                        *std::ranges::min_element(backs), *std::ranges::max_element(backs),
                        backs.size(), never);
    }
    return 0;
}

} // namespace

int healAfterFaults(const ServerPlan &plan)
{
    // Both server types must offer start, kill, freeze, thaw and clientEnvironment, which healOnce
    // calls.
    return plan.pipeWire ? healAll<testing::PrivatePipeWire>(plan)
                         : healAll<testing::PrivateSoundServer>(plan);
}

} // namespace quenvo::bench
