#pragma once

// Small helpers the benchmarks share: reading their arguments, the machine's state and a
// process's memory, and summarising a list of figures.

#include <QByteArray>
#include <QFile>
#include <QProcess>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace quenvo::bench {

// Digits only, 1 .. 10^6: a bench argument, not user input worth a richer grammar.
inline std::optional<int> positiveNumber(std::string_view text)
{
    if (text.empty() || text.size() > 7)
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 1'000'000)
        return std::nullopt;
    return value;
}

// The one optional argument of a bench: a count of `unit` from 1 to `maximum`, `fallback` when
// absent. Says what is wrong and gives nothing when the arguments do not fit.
inline std::optional<int> countArgument(int argc, char *argv[], int fallback, int maximum,
                                        const char *unit)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [%s]\n", argv[0], unit);
        return std::nullopt;
    }
    if (argc < 2)
        return fallback;
    const std::optional<int> value = positiveNumber(argv[1]);
    if (!value || *value > maximum) {
        std::fprintf(stderr, "%s: '%s' is not a whole number of %s from 1 to %d\n", argv[0],
                     argv[1], unit, maximum);
        return std::nullopt;
    }
    return value;
}

// The index-th argument as a positive number; `fallback` when it is not given, -1 when it is not a
// number.
inline int numberArgument(int argc, char *argv[], int index, int fallback)
{
    if (argc <= index)
        return fallback;
    return positiveNumber(argv[index]).value_or(-1);
}

// A bench run against a private sound server of its own.
struct ServerPlan
{
    bool pipeWire = false; // else PulseAudio
    int runs = 1; // of each case
    int busyLoops = 0; // `yes` processes beside it
};

// "pulseaudio|pipewire [runs] [--busy N]" from argv[first] on; says what is wrong and gives
// nothing when the arguments do not fit.
inline std::optional<ServerPlan> serverPlan(int argc, char *argv[], int first, int defaultRuns)
{
    ServerPlan plan;
    plan.runs = defaultRuns;
    plan.pipeWire = argc > first && std::string_view(argv[first]) == "pipewire";
    bool valid = argc > first && (plan.pipeWire || std::string_view(argv[first]) == "pulseaudio");
    for (int i = first + 1; valid && i < argc; ++i) {
        if (std::string_view(argv[i]) == "--busy" && i + 1 < argc)
            plan.busyLoops = numberArgument(argc, argv, ++i, -1);
        else
            plan.runs = numberArgument(argc, argv, i, -1);
    }
    if (!valid || plan.runs < 1 || plan.busyLoops < 0) {
        std::fprintf(stderr, "usage: %s %s pulseaudio|pipewire [runs] [--busy N]\n", argv[0],
                     first > 1 ? argv[first - 1] : "");
        return std::nullopt;
    }
    return plan;
}

inline QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readLine().trimmed();
}

// A "Name:   1234 kB" line of /proc/<pid>/status, in kB; nullopt when the process or the line
// is gone. pid 0 reads this process.
inline std::optional<std::int64_t> statusKb(qint64 pid, const char *name)
{
    QFile file(pid == 0 ? QStringLiteral("/proc/self/status")
                        : QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        bool ok = false;
        const std::int64_t value
            = line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong(&ok);
        if (ok)
            return value;
    }
    return std::nullopt;
}

// User + system time of a process or one of its threads (/proc/<pid>/stat or
// /proc/<pid>/task/<tid>/stat), to the kernel's clock tick; nullopt when it is gone.
inline std::optional<std::chrono::nanoseconds> cpuTime(const QString &statPath)
{
    QFile file(statPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readAll();
    // The command name, in parentheses, may hold spaces: the fields counted from after it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr int kUtime = 11; // utime and stime: fields 14 and 15 of proc(5)
    if (fields.size() <= kUtime + 1)
        return std::nullopt;
    const long long ticks = fields[kUtime].toLongLong() + fields[kUtime + 1].toLongLong();
    return std::chrono::nanoseconds(ticks * 1'000'000'000LL / sysconf(_SC_CLK_TCK));
}

inline std::optional<std::chrono::nanoseconds> processCpuTime(qint64 pid)
{
    return cpuTime(QStringLiteral("/proc/%1/stat").arg(pid));
}

// The value below which `fraction` of the values lie (nearest rank); 0 for none.
inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto rank
        = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

inline double median(std::vector<double> values)
{
    return percentile(std::move(values), 0.5);
}

// Processes that keep cores busy (`yes > /dev/null`), ended by their own ids when this goes.
class BusyProcesses
{
public:
    explicit BusyProcesses(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto process = std::make_unique<QProcess>();
            process->setStandardOutputFile(QProcess::nullDevice());
            process->start(QStringLiteral("yes"), {});
            if (process->waitForStarted())
                m_processes.push_back(std::move(process));
        }
    }
    ~BusyProcesses()
    {
        for (const auto &process : m_processes) {
            process->kill();
            process->waitForFinished();
        }
    }
    BusyProcesses(const BusyProcesses &) = delete;
    BusyProcesses &operator=(const BusyProcesses &) = delete;

    int count() const { return static_cast<int>(m_processes.size()); }

    // CPU time of each so far.
    std::vector<std::chrono::nanoseconds> cpuTimes() const
    {
        std::vector<std::chrono::nanoseconds> times;
        for (const auto &process : m_processes)
            times.push_back(
                processCpuTime(process->processId()).value_or(std::chrono::nanoseconds(0)));
        return times;
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace quenvo::bench
