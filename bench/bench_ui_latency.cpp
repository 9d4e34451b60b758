// How long the window's UI thread keeps an event waiting while the coil is lit with 406 ms tones
// back to back, against the same window out, on an idle machine and with both cores busy.
// Another thread posts a stamped event to an object on the UI thread every 5 ms; the wait is
// the time from posting to handling. The window is the program's: its coil, window and
// PulseToneSink, with a URL opener that opens nothing. Prints figures only.
//   scripts/with-test-services build/bench/bench_ui_latency [seconds per run]

#include "BenchSupport.h"
#include "platform/PulseToneSink.h"
#include "platform/QtAlarm.h"
#include "platform/SystemClock.h"
#include "testsupport/RecordingSuspendBlocker.h"
#include "testsupport/RecordingUrlOpener.h"
#include "ui/Unit1.h"
#include "ui/WindowDesign.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;
using quenvo::SteadyClock;
using quenvo::SteadyTime;

// Seconds each of the four phases runs when no count is given on the command line.
constexpr int kDefaultSeconds = 10;
constexpr auto kPostEvery = 5ms;
constexpr auto kSettle = 1s; // after showing the window, and for busy processes to get going
constexpr auto kCloseLimit = 5s; // release() closes the stream in under 0.5 s
// Waits noted at or after this point of a phase feed the max>1s column, which leaves out the
// stream's opening.
constexpr auto kStartUpShare = 1s; // a run's first second holds the opening of the stream
constexpr int kBusyProcesses = 2;

// Carries its own posting time, so the wait is measured by the receiver with no shared state
// between the threads.
class StampedEvent : public QEvent
{
public:
    explicit StampedEvent(SteadyTime posted) : QEvent(type()), m_posted(posted) { }

    static QEvent::Type type()
    {
        // A function-local static is initialised once even when the poster thread and the UI
        // thread first call type() together, so both see one registered type.
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    SteadyTime posted() const { return m_posted; }

private:
    SteadyTime m_posted;
};

// sincePhaseStart places a wait within its run for the max_at column; wait is handling time minus
// posting time.
struct Wait
{
    std::chrono::nanoseconds sincePhaseStart;
    std::chrono::nanoseconds wait;
};

// Lives on the UI thread and notes how long each stamped event waited.
class WaitRecorder : public QObject
{
public:
    // Clears the previous phase's waits; the recorder lives on the UI thread and is only touched
    // there, since Qt delivers each posted event in its receiver's thread.
    void beginPhase()
    {
        m_waits.clear();
        m_phaseStart = SteadyClock::now();
        m_recording = true;
    }
    void endPhase() { m_recording = false; }
    const std::vector<Wait> &waits() const { return m_waits; }

protected:
    // Stamped events are always consumed, also between phases, where they are dropped unrecorded;
    // every other event goes to QObject.
    bool event(QEvent *event) override
    {
        if (event->type() != StampedEvent::type())
            return QObject::event(event);
        const SteadyTime now = SteadyClock::now();
        if (m_recording) {
            m_waits.push_back(
                {now - m_phaseStart, now - static_cast<StampedEvent *>(event)->posted()});
        }
        return true;
    }

private:
    bool m_recording = false;
    SteadyTime m_phaseStart;
    std::vector<Wait> m_waits;
};

// Posts from its own thread, on a 5 ms grid: a busy UI thread cannot hold the posting back.
class Poster
{
public:
    // The thread starts in the initialiser list and reads m_stop, which is declared before
    // m_thread and so is built first.
    explicit Poster(QObject *receiver)
        : m_thread([this, receiver] {
              SteadyTime next = SteadyClock::now();
              while (!m_stop.load(std::memory_order_relaxed)) {
                  std::this_thread::sleep_until(next);
                  // postEvent takes ownership of the heap event and deletes it once it has been
                  // handled.
                  QCoreApplication::postEvent(receiver, new StampedEvent(SteadyClock::now()));
                  // A late wake-up leaves at most one extra post instead of a burst: woken at t +
                  // 12 ms for a post due at t, next becomes t + 12, one immediate post follows,
                  // then t + 17 and on.
                  next = std::max(next + kPostEvery, SteadyClock::now());
              }
          })
    { }
    // Declared after the recorder in main, so it is destroyed first and joins its thread before
    // the receiver goes away.
    ~Poster()
    {
        m_stop = true;
        m_thread.join();
    }
    Poster(const Poster &) = delete;
    Poster &operator=(const Poster &) = delete;

private:
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

// A nested loop, so posted waits, the window and the stream are served while main waits.
void runEventLoopFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// The condition is checked between 20 ms slices, so the limit can be overrun by about one slice;
// an already true condition returns at once.
template<typename Condition>
bool runEventLoopUntil(Condition condition, std::chrono::milliseconds limit)
{
    const SteadyTime deadline = SteadyClock::now() + limit;
    while (!condition()) {
        if (SteadyClock::now() >= deadline)
            return false;
        runEventLoopFor(20ms);
    }
    return true;
}

// Looks the control up by the design's object name and ends the process if it is absent, so
// callers never get null.
template<typename Widget> Widget *control(QWidget &window, const quenvo::design::Control &design)
{
    auto *found = window.findChild<Widget *>(QString::fromLatin1(design.name));
    if (!found) {
        std::fprintf(stderr, "bench_ui_latency: the window has no %s\n", design.name);
        std::exit(1);
    }
    return found;
}

double ms(std::chrono::nanoseconds duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// lit lights the coil during the run; loaded runs the busy processes.
struct Phase
{
    const char *name;
    bool lit;
    bool loaded;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const std::optional<int> secondsArgument
        = quenvo::bench::countArgument(argc, argv, kDefaultSeconds, 3600, "seconds");
    if (!secondsArgument)
        return 1;
    const int seconds = *secondsArgument;
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        std::fprintf(stderr,
                     "%s: no test sound server; the tones will go to the default device "
                     "(run it under scripts/with-test-services)\n",
                     argv[0]);

    quenvo::PulseToneSink sink;
    sink.open(); // ready before the first lighting, as the program has it
    quenvo::SystemClock clock;
    quenvo::QtAlarm alarm;
    quenvo::testing::RecordingUrlOpener urlOpener;
    quenvo::testing::RecordingSuspendBlocker suspendBlocker;
    quenvo::TForm1 window(sink, clock, alarm, suspendBlocker, urlOpener);
    std::int64_t tonesEnded = 0;
    // Counts the coil's ended tones for the tones column; each run uses the difference from its
    // start.
    QObject::connect(&window.Timer1, &quenvo::Coil::toneEnded, &window, [&] { ++tonesEnded; });
    window.show();
    runEventLoopFor(kSettle);

    auto *triangle = control<QRadioButton>(window, quenvo::design::CheckBox1);
    auto *interval = control<QLineEdit>(window, quenvo::design::Edit1);
    auto *light = control<QPushButton>(window, quenvo::design::Button1);
    auto *extinguish = control<QPushButton>(window, quenvo::design::Button4);

    std::printf("platform %s, %u cores; waits of an event posted every %lld ms to the UI thread, "
                "%d s a run\n",
                qPrintable(QGuiApplication::platformName()), std::thread::hardware_concurrency(),
                static_cast<long long>(kPostEvery.count()), seconds);
    std::printf("lit: triangle option (406 ms tones), interval 100 ms, so the tones follow each "
                "other back to back; the stream waits ready from the start\n");
    std::printf("%-18s %7s %6s %8s %8s %8s %10s %8s %7s %5s %6s %-14s %s\n", "run", "events",
                ">20ms", "median", "p99", "max", "max_at", "max>1s", "tones", "underf", "late",
                "busy_cpu", "load_before");

    WaitRecorder recorder;
    const Poster poster(&recorder);
    const Phase phases[] = {{"out, idle", false, false},
                            {"lit, idle", true, false},
                            {"out, 2 busy", false, true},
                            {"lit, 2 busy", true, true}};
    std::unique_ptr<quenvo::bench::BusyProcesses> busy;
    for (const Phase &phase : phases) {
        // The busy processes start once, before the first loaded phase, and run through every
        // later phase; the settle lets them get going before measuring.
        if (phase.loaded && !busy) {
            busy = std::make_unique<quenvo::bench::BusyProcesses>(kBusyProcesses);
            runEventLoopFor(kSettle);
        }
        // Only the first field of the load average line is kept.
        const QByteArray loadBefore = quenvo::bench::loadAverage().split(' ').value(0);
        const std::vector<std::chrono::nanoseconds> busyBefore
            = busy ? busy->cpuTimes() : std::vector<std::chrono::nanoseconds>();
        const std::int64_t endedBefore = tonesEnded;

        recorder.beginPhase();
        // The lighting falls inside the recorded run, so the stream's opening lands in its first
        // second.
        if (phase.lit) {
            triangle->click();
            interval->setText(QStringLiteral("100"));
            light->click();
        }
        runEventLoopFor(std::chrono::seconds(seconds));
        recorder.endPhase();
        // Read before extinguishing, so underflows and late tones belong to this lit run; they are
        // printed only for lit phases.
        const quenvo::PulseToneSink::Status status = sink.status();
        const std::int64_t ended = tonesEnded - endedBefore;
        QByteArray busyCpu = "-";
        if (busy) {
            busyCpu.clear();
            const std::vector<std::chrono::nanoseconds> busyAfter = busy->cpuTimes();
            for (std::size_t i = 0; i < busyAfter.size() && i < busyBefore.size(); ++i) {
                // CPU seconds over the run's seconds: 9.5 s of CPU in a 10 s run prints 95%.
                const double share = 100.0
                    * std::chrono::duration<double>(busyAfter[i] - busyBefore[i]).count() / seconds;
                busyCpu += (i ? "," : "") + QByteArray::number(share, 'f', 0) + '%';
            }
        }
        // Waits for the stream to close so the next phase starts without it; a timeout is only
        // reported.
        if (phase.lit) {
            extinguish->click();
            if (!runEventLoopUntil([&] { return !sink.status().streaming; }, kCloseLimit))
                std::fprintf(stderr,
                             "bench_ui_latency: the stream was still open %lld s after "
                             "the coil went out\n",
                             static_cast<long long>(kCloseLimit.count()));
        }

        std::vector<double> waitsMs;
        std::vector<double> laterWaitsMs;
        // −1 lets the first wait become the worst; with no waits, max_at stays at 0.
        double worst = -1.0;
        std::chrono::nanoseconds worstAt {0};
        for (const Wait &wait : recorder.waits()) {
            waitsMs.push_back(ms(wait.wait));
            if (wait.sincePhaseStart >= kStartUpShare)
                laterWaitsMs.push_back(ms(wait.wait));
            if (ms(wait.wait) > worst) {
                worst = ms(wait.wait);
                worstAt = wait.sincePhaseStart;
            }
        }
        // Waits over 20 ms, counted across the whole run, the start-up second included.
        const auto over20 = std::count_if(waitsMs.begin(), waitsMs.end(),
                                          [](double waitMs) { return waitMs > 20.0; });
        std::printf("%-18s %7zu %6lld %5.2f ms %5.2f ms %5.1f ms %7.2f s %5.1f ms %7lld %5llu "
                    "%6llu %-14s %s\n",
                    phase.name, waitsMs.size(), static_cast<long long>(over20),
                    quenvo::bench::median(waitsMs), quenvo::bench::percentile(waitsMs, 0.99),
                    quenvo::bench::percentile(waitsMs, 1.0), ms(worstAt) / 1000.0,
                    quenvo::bench::percentile(laterWaitsMs, 1.0), static_cast<long long>(ended),
                    static_cast<unsigned long long>(phase.lit ? status.underflows : 0),
                    static_cast<unsigned long long>(phase.lit ? status.lateTones : 0),
                    busyCpu.constData(), loadBefore.constData());
        std::fflush(stdout);
    }
    return 0;
}
