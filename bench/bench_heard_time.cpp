// When the tones are heard, against the coil's time line: the real coil, tone sink and stream,
// lit and put out once, while the private sound server's null sink is recorded. Prints figures
// only.
//   scripts/with-test-services build/bench/bench_heard_time [tones] [interval_ms] [tone_ms]
// Or put out at each phase of the tone cycle and lit again, on a private PulseAudio or PipeWire
// of its own, with busy loops beside it if asked: whether the offsets heard are the sequence,
// where each lighting's first tone falls, and what begins after each click.
//   build/bench/bench_heard_time extinguish pulseaudio|pipewire [runs] [--busy N]

#include "BenchSupport.h"
#include "ExtinguishSweep.h"
#include "TimedRecorder.h"
#include "platform/PulseToneSink.h"
#include "platform/QtAlarm.h"
#include "platform/SystemClock.h"
#include "testsupport/RecordingSuspendBlocker.h"
#include "testsupport/ToneFinder.h"
#include "testsupport/ToneSinkTap.h"
#include "tone/Coil.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quenvo::SteadyClock;
using quenvo::SteadyTime;

constexpr int kRateHz = quenvo::bench::TimedRecorder::kRateHz;

double ms(std::chrono::nanoseconds duration)
{
    return static_cast<double>(duration.count()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "extinguish") {
        const std::optional<quenvo::bench::ServerPlan> plan
            = quenvo::bench::serverPlan(argc, argv, 2, 2);
        return plan ? quenvo::bench::extinguishSweep(*plan) : 2;
    }
    const int toneCount = quenvo::bench::numberArgument(argc, argv, 1, 20);
    const int intervalMs = quenvo::bench::numberArgument(argc, argv, 2, 300);
    const int toneMs = quenvo::bench::numberArgument(argc, argv, 3, 10);
    if (argc > 4 || toneCount < 1 || intervalMs < 1 || toneMs < 1) {
        std::fprintf(stderr, "usage: %s [tones] [interval_ms] [tone_ms]\n", argv[0]);
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr, "%s: needs the sound server of scripts/with-test-services\n", argv[0]);
        return 1;
    }

    quenvo::bench::TimedRecorder recorder;
    if (!recorder.start())
        return 1;
    std::this_thread::sleep_for(500ms);

    quenvo::PulseToneSink sink;
    quenvo::testing::ToneSinkTap tap(sink);
    std::vector<quenvo::ScheduledTone> kept; // handed over and not withdrawn
    quenvo::SystemClock clock;
    quenvo::QtAlarm alarm;
    quenvo::testing::RecordingSuspendBlocker suspendBlocker;
    quenvo::Coil coil(tap, clock, alarm, suspendBlocker);
    tap.onWithdraw
        = [&kept](std::size_t count) { kept.resize(kept.size() - std::min(count, kept.size())); };
    std::vector<SteadyTime> ends;
    SteadyTime lit;
    SteadyTime putOut;
    QObject::connect(&coil, &quenvo::Coil::toneEnded, [&] { ends.push_back(SteadyClock::now()); });
    // Put out in the middle of the last tone: it is to finish, the next is not to begin.
    tap.onPlay = [&](const quenvo::ScheduledTone &tone) {
        kept.push_back(tone);
        if (static_cast<int>(kept.size()) != toneCount)
            return;
        const SteadyTime middle = tone.start + std::chrono::milliseconds(toneMs / 2);
        QTimer::singleShot(
            std::chrono::ceil<std::chrono::milliseconds>(middle - SteadyClock::now()),
            Qt::PreciseTimer, [&] {
                putOut = SteadyClock::now();
                coil.extinguish();
                QTimer::singleShot(2s, &application, &QCoreApplication::quit);
            });
    };
    QTimer::singleShot(0, [&] {
        lit = SteadyClock::now();
        coil.light({static_cast<std::uint32_t>(intervalMs), toneMs, 13000});
    });
    application.exec();
    const quenvo::PulseToneSink::Status status = sink.status();
    if (!recorder.stop())
        return 1; // what the recording lost would show as tones misplaced

    const std::int64_t toneFrames = std::int64_t(toneMs) * kRateHz / 1000;
    const std::int64_t minGapFrames
        = toneMs >= intervalMs ? quenvo::analysis::kTouchingTonesGapFrames : 480;
    const std::vector<quenvo::analysis::DetectedTone> heard
        = quenvo::analysis::findTones(recorder.samples, kRateHz, toneFrames, 1e-3f, minGapFrames);
    const auto heardAt = [&recorder](double frame) { return recorder.heardAt(frame); };
    std::printf("lit at %d ms intervals, %d ms tones; stream at %d Hz: %llu scheduled, %llu late, "
                "%llu dropped, %llu underflows, %llu re-anchors; coil dropped %llu\n",
                intervalMs, toneMs, status.sampleRateHz,
                static_cast<unsigned long long>(status.tonesScheduled),
                static_cast<unsigned long long>(status.lateTones),
                static_cast<unsigned long long>(status.droppedTones),
                static_cast<unsigned long long>(status.underflows),
                static_cast<unsigned long long>(status.reanchors),
                static_cast<unsigned long long>(coil.droppedTones()));
    std::printf("handed over and kept: %zu tones; heard: %zu; put out %.1f ms after lighting\n",
                kept.size(), heard.size(), ms(putOut - lit));
    if (heard.empty() || kept.empty())
        return 1;
    std::printf(
        "first tone heard %+.2f ms from one interval after lighting\n",
        ms(heardAt(heard.front().onsetFrame) - (lit + std::chrono::milliseconds(intervalMs))));

    // Heard tones against the tones kept, by pitch and in order: tones the stream got too late
    // (those due while it opened) are not heard, and must not shift the pairs.
    struct Pair
    {
        const quenvo::analysis::DetectedTone &heard;
        std::size_t kept = 0;
    };
    std::vector<Pair> pairs;
    for (std::size_t next = 0; const quenvo::analysis::DetectedTone &tone : heard) {
        std::size_t k = next;
        while (k < kept.size() && std::abs(kept[k].frequencyHz - tone.frequencyHz) > 2.0)
            ++k;
        if (k == kept.size())
            continue;
        pairs.push_back({tone, k});
        next = k + 1;
    }
    std::vector<double> offsets;
    double worstSpacing = 0.0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        offsets.push_back(ms(heardAt(pairs[i].heard.onsetFrame) - kept[pairs[i].kept].start));
        if (i > 0) {
            const double spacingFrames = pairs[i].heard.onsetFrame - pairs[i - 1].heard.onsetFrame;
            const double expected
                = ms(kept[pairs[i].kept].start - kept[pairs[i - 1].kept].start) * kRateHz / 1000;
            worstSpacing = std::max(worstSpacing, std::abs(spacingFrames - expected));
        }
    }
    if (offsets.empty())
        return 1;
    const auto [low, high] = std::minmax_element(offsets.begin(), offsets.end());
    std::printf("heard onset - start: %+.2f .. %+.2f ms over %zu tones (%zu kept not heard); "
                "spacing off by at most %.3f samples\n",
                *low, *high, pairs.size(), kept.size() - pairs.size(), worstSpacing);

    // The status toggles at each kept tone's end on the time line: against the heard end.
    double worstBlink = 0.0;
    std::size_t blinks = 0;
    for (const Pair &pair : pairs) {
        if (pair.kept >= ends.size())
            break;
        const SteadyTime heardEnd
            = heardAt(pair.heard.onsetFrame + static_cast<double>(toneFrames));
        worstBlink = std::max(worstBlink, std::abs(ms(ends[pair.kept] - heardEnd)));
        ++blinks;
    }
    std::printf("status toggled within %.2f ms of the heard end, over %zu tones\n", worstBlink,
                blinks);

    int afterClick = 0;
    for (const quenvo::analysis::DetectedTone &tone : heard) {
        if (heardAt(tone.onsetFrame) > putOut)
            ++afterClick;
    }
    const quenvo::analysis::DetectedTone &last = heard.back();
    std::printf("put out in the middle of tone %d: %d tones began after the click; the last sound "
                "ended %.1f ms after it (heard %lld frames, peak %.3f in its last 2 ms)\n",
                toneCount, afterClick,
                ms(heardAt(static_cast<double>(last.firstFrame + last.lengthFrames)) - putOut),
                static_cast<long long>(last.lengthFrames), [&] {
                    const std::int64_t end = last.firstFrame + last.lengthFrames;
                    float peak = 0.0f;
                    for (std::int64_t i = std::max<std::int64_t>(end - 192, 0); i < end; ++i)
                        peak = std::max(peak, std::abs(recorder.samples[std::size_t(i)]));
                    return static_cast<double>(peak);
                }());
    return 0;
}
