// What the real program costs the machine while it waits: CPU time and wake-ups over a stretch
// of seconds while the coil is out (just started), while it is lit with the default settings
// (300 ms, 10 ms tones), and out again after that. While it is lit, a silent `pacat` stream on
// the same server, with the same format and buffering, is measured over the same stretch, as what
// any client of the server pays; and the program's resident memory and its number of processes
// are read. On the PulseAudio of scripts/with-test-services, or on a private PipeWire of the
// bench's own. Prints figures only.
//   scripts/with-test-services build/bench/bench_cpu [seconds] [pipewire]
//
// Read from outside, per thread, from /proc/<pid>/task/<tid>/: CPU time on the processor
// (schedstat, in ns) and context switches (status). A thread that sleeps and is woken counts one
// voluntary switch, so those are its wake-ups. The program is driven with xdotool clicks on its
// buttons, as a user would, on the X server of scripts/with-test-services.

#include "BenchSupport.h"
#include "platform/PulseToneSink.h"
#include "testsupport/PrivatePipeWire.h"
#include "ui/WindowDesign.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultSeconds = 10;
constexpr auto kSettle = 2s; // after start-up or a click, before counting
constexpr auto kEndLimit = 10s;

struct ThreadCounts
{
    QByteArray name;
    std::int64_t cpuNs = 0;
    std::int64_t voluntary = 0;
    std::int64_t involuntary = 0;
};

using Snapshot = std::map<qint64, ThreadCounts>; // by thread id

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::int64_t statusField(const QByteArray &status, const QByteArray &name)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().toLongLong();
    }
    return 0;
}

Snapshot snapshot(qint64 pid)
{
    Snapshot threads;
    const QString taskDir = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = taskDir + u'/' + tid;
        const QByteArray status = readFile(dir + QStringLiteral("/status"));
        const QByteArray schedstat = readFile(dir + QStringLiteral("/schedstat"));
        if (status.isEmpty() || schedstat.isEmpty())
            continue; // ended meanwhile
        threads[tid.toLongLong()] = {readFile(dir + QStringLiteral("/comm")).trimmed(),
                                     schedstat.split(' ').value(0).toLongLong(),
                                     statusField(status, "voluntary_ctxt_switches"),
                                     statusField(status, "nonvoluntary_ctxt_switches")};
    }
    return threads;
}

struct Totals
{
    std::int64_t cpuNs = 0;
    std::int64_t wakeUps = 0;
};

Totals totals(const Snapshot &before, const Snapshot &after)
{
    Totals sum;
    for (const auto &[tid, now] : after) {
        const auto earlier = before.find(tid);
        const ThreadCounts start = earlier == before.end() ? ThreadCounts {} : earlier->second;
        sum.cpuNs += now.cpuNs - start.cpuNs;
        sum.wakeUps += now.voluntary - start.voluntary;
    }
    return sum;
}

// The processes whose parent is `pid`.
QStringList children(qint64 pid)
{
    QStringList found;
    const QString taskDir = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray list = readFile(taskDir + u'/' + tid + QStringLiteral("/children"));
        for (const QByteArray &child : list.split(' ')) {
            if (!child.trimmed().isEmpty())
                found << QString::fromLatin1(child.trimmed());
        }
    }
    return found;
}

// A silent stream in the program's format and buffering, at the sink's rate as the program's
// stream plays, from a plain client of the server.
class SilentStream
{
public:
    SilentStream(const QProcessEnvironment &environment, int rateHz)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setStandardInputFile(QStringLiteral("/dev/zero"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto latencyMs = std::chrono::milliseconds(quenvo::PulseToneSink::kTargetLength);
        m_process.start(QStringLiteral("pacat"),
                        {QStringLiteral("--playback"), QStringLiteral("--raw"),
                         QStringLiteral("--format=float32le"),
                         QStringLiteral("--rate=%1").arg(rateHz), QStringLiteral("--channels=1"),
                         QStringLiteral("--latency-msec=%1").arg(latencyMs.count())});
        m_process.waitForStarted();
    }
    ~SilentStream()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    SilentStream(const SilentStream &) = delete;
    SilentStream &operator=(const SilentStream &) = delete;

    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

// A server's process id from the file it keeps it in; 0 when there is none.
qint64 pidFromFile(const QString &path)
{
    return readFile(path).trimmed().toLongLong();
}

std::int64_t processCpuNs(qint64 pid)
{
    return pid == 0 ? 0 : quenvo::bench::processCpuTime(pid).value_or(0ns).count();
}

QString xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// At the button's centre in the window, which has its design size under Xvfb.
void click(const QString &window, const quenvo::design::Control &button)
{
    const QPoint centre = button.geometry.center();
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
             QString::number(centre.x()), QString::number(centre.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

// Counts what the program's threads do over `duration`, with the sound and X servers' CPU time
// beside it, and prints it. With a silent stream beside it, sets the program against it.
void measure(const char *state, qint64 pid, std::chrono::seconds duration, qint64 pulsePid,
             qint64 xPid, const SilentStream *silent = nullptr)
{
    const QByteArray load = quenvo::bench::loadAverage().split(' ').value(0);
    const Snapshot before = snapshot(pid);
    const Snapshot silentBefore = silent ? snapshot(silent->pid()) : Snapshot {};
    const std::int64_t processBefore = processCpuNs(pid);
    const std::int64_t pulseBefore = processCpuNs(pulsePid);
    const std::int64_t xBefore = processCpuNs(xPid);
    std::this_thread::sleep_for(duration);
    const Snapshot after = snapshot(pid);
    const Snapshot silentAfter = silent ? snapshot(silent->pid()) : Snapshot {};
    const std::int64_t processCpu = processCpuNs(pid) - processBefore;
    const std::int64_t pulseCpu = processCpuNs(pulsePid) - pulseBefore;
    const std::int64_t xCpu = processCpuNs(xPid) - xBefore;

    const auto seconds = static_cast<double>(duration.count());
    const Totals sum = totals(before, after);
    QByteArray lines;
    for (const auto &[tid, now] : after) {
        const auto earlier = before.find(tid);
        const ThreadCounts start = earlier == before.end() ? ThreadCounts {} : earlier->second;
        lines += QByteArray("    ") + now.name.leftJustified(16, ' ')
            + QByteArray(earlier == before.end() ? " (new)" : "      ")
            + QByteArray::number(static_cast<double>(now.cpuNs - start.cpuNs) / 1e6, 'f', 2)
                  .rightJustified(10)
            + " ms" + QByteArray::number(now.voluntary - start.voluntary).rightJustified(8)
            + " woken" + QByteArray::number(now.involuntary - start.involuntary).rightJustified(7)
            + " preempted\n";
    }
    const auto gone = std::count_if(before.begin(), before.end(), [&](const auto &entry) {
        return !after.contains(entry.first);
    });
    std::printf("%s, %.0f s (load %s): %.2f ms of CPU = %.3f %% of a core (by /proc/<pid>/stat, "
                "to 10 ms: %.0f ms), %lld wake-ups = %.1f per s, in %zu threads%s\n",
                state, seconds, load.constData(), static_cast<double>(sum.cpuNs) / 1e6,
                static_cast<double>(sum.cpuNs) / 1e7 / seconds,
                static_cast<double>(processCpu) / 1e6, static_cast<long long>(sum.wakeUps),
                static_cast<double>(sum.wakeUps) / seconds, after.size(),
                gone ? " (some ended meanwhile)" : "");
    std::printf("%s", lines.constData());
    if (silent) {
        const Totals stream = totals(silentBefore, silentAfter);
        std::printf("    a silent pacat stream meanwhile: %.2f ms of CPU = %.3f %%, %lld wake-ups "
                    "= %.1f per s; the program against it: CPU %.2fx, wake-ups %.2fx\n",
                    static_cast<double>(stream.cpuNs) / 1e6,
                    static_cast<double>(stream.cpuNs) / 1e7 / seconds,
                    static_cast<long long>(stream.wakeUps),
                    static_cast<double>(stream.wakeUps) / seconds,
                    static_cast<double>(sum.cpuNs)
                        / static_cast<double>(std::max<std::int64_t>(stream.cpuNs, 1)),
                    static_cast<double>(sum.wakeUps)
                        / static_cast<double>(std::max<std::int64_t>(stream.wakeUps, 1)));
        const QStringList forked = children(pid);
        std::printf("    the program: %lld processes, %lld kB resident (VmRSS), %lld kB at most "
                    "(VmHWM)\n",
                    static_cast<long long>(1 + forked.size()),
                    static_cast<long long>(quenvo::bench::statusKb(pid, "VmRSS").value_or(-1)),
                    static_cast<long long>(quenvo::bench::statusKb(pid, "VmHWM").value_or(-1)));
    }
    if (pulsePid != 0)
        std::printf("    meanwhile the sound server used %.0f ms (to 10 ms)\n",
                    static_cast<double>(pulseCpu) / 1e6);
    std::printf("    meanwhile the X server used %.0f ms (to 10 ms)\n",
                static_cast<double>(xCpu) / 1e6);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int seconds = quenvo::bench::numberArgument(argc, argv, 1, kDefaultSeconds);
    const bool onPipeWire = argc == 3 && argv[2] == std::string_view("pipewire");
    if (seconds < 1 || seconds > 3600 || argc > 3 || (argc == 3 && !onPipeWire)) {
        std::fprintf(stderr, "usage: %s [seconds] [pipewire]\n", argv[0]);
        return 1;
    }
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty() || qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr, "%s: needs the X and sound servers of scripts/with-test-services\n",
                     argv[0]);
        return 1;
    }
    std::optional<quenvo::testing::PrivatePipeWire> pipeWire;
    QProcessEnvironment serverEnvironment = QProcessEnvironment::systemEnvironment();
    qint64 pulsePid
        = pidFromFile(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/pid"));
    if (onPipeWire) {
        pipeWire.emplace();
        if (const QString error = pipeWire->start(); !error.isEmpty()) {
            std::fprintf(stderr, "%s: no PipeWire: %s\n", argv[0], qPrintable(error));
            return 1;
        }
        serverEnvironment = pipeWire->clientEnvironment();
        pulsePid = 0; // its daemons are three
    }
    const qint64 xPid
        = pidFromFile(QStringLiteral("/tmp/.X%1-lock").arg(QString::fromLatin1(display.mid(1))));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("PULSE_SERVER"),
                       serverEnvironment.value(QStringLiteral("PULSE_SERVER")));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(QUENVO_PROGRAM), {});
    if (!program.waitForStarted()) {
        std::fprintf(stderr, "%s: cannot start %s\n", argv[0], QUENVO_PROGRAM);
        return 1;
    }
    const qint64 pid = program.processId();
    const QString window
        = xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                   QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid),
                   QStringLiteral("--name"), QString::fromUtf8(quenvo::design::kWindowTitle)})
              .split(u'\n')
              .value(0);
    if (window.isEmpty()) {
        std::fprintf(stderr, "%s: the program showed no window\n", argv[0]);
        program.kill();
        program.waitForFinished();
        return 1;
    }
    std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(),
                quenvo::bench::loadAverage().constData());
    std::printf("quenvo (pid %lld) on %s, sound on %s; each stretch starts %lld s after start-up "
                "or the click\n",
                static_cast<long long>(pid), display.constData(),
                onPipeWire ? "a private PipeWire" : "PulseAudio",
                static_cast<long long>(std::chrono::seconds(kSettle).count()));
    std::fflush(stdout);
    const auto duration = std::chrono::seconds(seconds);

    std::this_thread::sleep_for(kSettle);
    measure("out, just started", pid, duration, pulsePid, xPid);

    click(window, quenvo::design::Button1);
    {
        const SilentStream silent(serverEnvironment,
                                  onPipeWire ? quenvo::testing::PrivatePipeWire::kSinkRateHz
                                             : quenvo::PulseToneSink::kRateHz);
        std::this_thread::sleep_for(kSettle);
        measure("lit at 300 ms, 10 ms tones", pid, duration, pulsePid, xPid, &silent);
    }

    click(window, quenvo::design::Button4);
    std::this_thread::sleep_for(kSettle);
    measure("out again", pid, duration, pulsePid, xPid);

    click(window, quenvo::design::Button3);
    if (!program.waitForFinished(static_cast<int>(std::chrono::milliseconds(kEndLimit).count()))) {
        std::fprintf(stderr, "%s: the program did not end at its exit button; killed\n", argv[0]);
        program.kill();
        program.waitForFinished();
    }
    return 0;
}
