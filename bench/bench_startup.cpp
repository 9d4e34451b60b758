// Start-up of the real program, from starting its process to its window's first frame on the
// screen, and its peak memory, against a bare Qt Widgets window of the same size
// (bench_bare_window), the two started in turn on the same X server. Prints figures only.
//   scripts/with-test-services build/bench/bench_startup [runs]
//
// Measured from outside, on a second connection to the X server: "mapped" when the server maps
// the program's top-level window, "drawn" when a row of the screen where the window appears
// first shows something else than before. Qt's windows have no background of their own, so
// that row changes when the program puts its first frame there. Peak memory is VmHWM one second
// after the first frame, read just before the program is ended.

#include "BenchSupport.h"
#include "X11Screen.h"
#include "ui/WindowDesign.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultRuns = 20;
constexpr int kWarmUpRuns = 1; // first starts fill the file cache; not counted
// Row 2 of the window, where both programs place it: the window's own background, above
// everything drawn on it.
const QRect kWatchedRow(quenvo::design::kWindowPosition + QPoint(0, 2),
                        QSize(quenvo::design::kClientSize.width(), 1));
constexpr auto kStartLimit = 20s;
constexpr auto kPollEvery = 500us;
constexpr auto kSettle = 1s;
constexpr auto kEndLimit = 10s;
constexpr auto kScreenRepaint = 200ms; // for the server to repaint where the window was

struct Candidate
{
    const char *name;
    QString program;
    QStringList arguments;
    bool exitButton; // ended by its exit button; otherwise by SIGTERM
    QString preload = {}; // LD_PRELOAD
};

struct Sample
{
    double mappedMs = 0.0;
    double drawnMs = 0.0;
    double peakMb = 0.0; // VmHWM
    double residentMb = 0.0; // VmRSS
    bool firstFrameFinal = false; // the row looked the same a second later
};

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QString xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

std::optional<Sample> startOnce(quenvo::bench::X11Screen &screen, const Candidate &candidate)
{
    screen.discardNotices();
    screen.snapshot(kWatchedRow);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!candidate.preload.isEmpty())
        environment.insert(QStringLiteral("LD_PRELOAD"), candidate.preload);
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);

    Sample sample;
    std::optional<std::uint64_t> window;
    bool drawn = false;
    const Clock::time_point start = Clock::now();
    process.start(candidate.program, candidate.arguments);
    while (!drawn && Clock::now() - start < kStartLimit) {
        if (!window) {
            window = screen.mappedWindow();
            if (window)
                sample.mappedMs = msSince(start);
        }
        if (screen.changedSinceSnapshot()) {
            sample.drawnMs = msSince(start);
            drawn = true;
        } else {
            std::this_thread::sleep_for(kPollEvery);
        }
    }
    const std::vector<std::uint32_t> firstFrame = screen.lastSeen();
    std::this_thread::sleep_for(kSettle);
    if (!window)
        window = screen.mappedWindow();
    screen.changedSinceSnapshot();
    sample.firstFrameFinal = screen.lastSeen() == firstFrame;
    const qint64 pid = process.processId();
    sample.peakMb = static_cast<double>(quenvo::bench::statusKb(pid, "VmHWM").value_or(0)) / 1024.0;
    sample.residentMb
        = static_cast<double>(quenvo::bench::statusKb(pid, "VmRSS").value_or(0)) / 1024.0;

    if (candidate.exitButton && window) {
        const QPoint exit = quenvo::design::Button3.geometry.center();
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(*window),
                 QString::number(exit.x()), QString::number(exit.y()), QStringLiteral("click"),
                 QStringLiteral("1")});
    } else {
        process.terminate();
    }
    if (!process.waitForFinished(static_cast<int>(std::chrono::milliseconds(kEndLimit).count()))) {
        std::fprintf(stderr, "bench_startup: %s did not end; killed\n", candidate.name);
        process.kill();
        process.waitForFinished();
    }
    std::this_thread::sleep_for(kScreenRepaint);
    if (!drawn || !window) {
        std::fprintf(stderr, "bench_startup: %s showed no window within %lld s\n", candidate.name,
                     static_cast<long long>(std::chrono::seconds(kStartLimit).count()));
        return std::nullopt;
    }
    return sample;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const std::optional<int> runsArgument
        = quenvo::bench::countArgument(argc, argv, kDefaultRuns, 1000, "runs");
    if (!runsArgument)
        return 1;
    const int runs = *runsArgument;
    const std::unique_ptr<quenvo::bench::X11Screen> screen = quenvo::bench::X11Screen::open();
    if (!screen) {
        std::fprintf(stderr,
                     "%s: no X server at DISPLAY; run it under scripts/with-test-services\n",
                     argv[0]);
        return 1;
    }

    const QString bare = QStringLiteral(BARE_WINDOW_PROGRAM);
    const QStringList latinText {QStringLiteral("--latin-text")};
    const QStringList text = latinText + QStringList {QStringLiteral("--text")};
    const QStringList pictures = text
        + QStringList {QStringLiteral("--picture"), QStringLiteral(PICTURE_FILE),
                       QStringLiteral("--icon"), QStringLiteral(ICON_FILE)};
    // The sound libraries the program links, loaded (not used) by the bare window.
    const QString soundLibraries = QStringLiteral("libpulse.so.0");
    // The first two are the comparison; the others add, one at a time, what the coil's window
    // has and the bare one has not.
    const Candidate candidates[] = {
        {"quenvo", QStringLiteral(QUENVO_PROGRAM), {}, true},
        {"bare window", bare, {}, false},
        {"+ Latin text", bare, latinText, false},
        {"+ Chinese text", bare, text, false},
        {"+ pictures", bare, pictures, false},
        {"+ sound libs", bare, pictures, false, soundLibraries},
    };
    constexpr std::size_t kCandidates = std::size(candidates);
    std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(),
                quenvo::bench::loadAverage().constData());
    std::printf("%d runs of each (after %d not counted), in turn. The bare window, then with: a "
                "label in Latin letters; + one in Chinese; + the picture and the icon read from "
                "files; + the program's sound libraries loaded (LD_PRELOAD)\n",
                runs, kWarmUpRuns);
    std::fflush(stdout);

    std::vector<Sample> samples[kCandidates];
    int unfinal[kCandidates] = {};
    for (int run = 0; run < kWarmUpRuns + runs; ++run) {
        // The order turns round each run, so that no program always follows the same one.
        for (std::size_t k = 0; k < kCandidates; ++k) {
            const std::size_t which = (k + static_cast<std::size_t>(run)) % kCandidates;
            const std::optional<Sample> sample = startOnce(*screen, candidates[which]);
            if (!sample)
                return 1;
            if (run < kWarmUpRuns)
                continue;
            samples[which].push_back(*sample);
            unfinal[which] += sample->firstFrameFinal ? 0 : 1;
        }
    }

    std::printf("%-14s %14s %14s %14s %10s %10s %s\n", "", "mapped, ms", "drawn, ms",
                "drawn min..max", "VmHWM, MB", "VmRSS, MB", "first frame != final");
    double medianDrawn[kCandidates] = {};
    double medianMapped[kCandidates] = {};
    double medianPeak[kCandidates] = {};
    for (std::size_t i = 0; i < kCandidates; ++i) {
        std::vector<double> mapped;
        std::vector<double> drawn;
        std::vector<double> peak;
        std::vector<double> resident;
        for (const Sample &sample : samples[i]) {
            mapped.push_back(sample.mappedMs);
            drawn.push_back(sample.drawnMs);
            peak.push_back(sample.peakMb);
            resident.push_back(sample.residentMb);
        }
        medianMapped[i] = quenvo::bench::median(mapped);
        medianDrawn[i] = quenvo::bench::median(drawn);
        medianPeak[i] = quenvo::bench::median(peak);
        std::printf("%-14s %14.1f %14.1f %6.1f..%6.1f %10.1f %10.1f %d of %zu\n",
                    candidates[i].name, medianMapped[i], medianDrawn[i],
                    quenvo::bench::percentile(drawn, 0.0), quenvo::bench::percentile(drawn, 1.0),
                    medianPeak[i], quenvo::bench::median(resident), unfinal[i], samples[i].size());
    }
    std::printf("medians; quenvo / bare window: drawn %.2fx, mapped %.2fx; peak memory %+.1f MB\n",
                medianDrawn[0] / medianDrawn[1], medianMapped[0] / medianMapped[1],
                medianPeak[0] - medianPeak[1]);
    std::printf("load average at the end %s\n", quenvo::bench::loadAverage().constData());
    return 0;
}
