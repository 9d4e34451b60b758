/*
 * Runs parecord on the null sink's monitor as a child process writing raw 16-bit mono at 96 kHz
 * into a pipe. A reader thread appends the samples and stamps each read with the steady time and
 * the running sample count. heardAt turns a frame index into steady time from those stamps,
 * through originNear. stop interrupts the child, joins the reader and reports whether the
 * continuity check saw lost samples.
 */
#include "TimedRecorder.h"

#include <QByteArray>
#include <QStringList>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace quenvo::bench {

bool TimedRecorder::start(const QProcessEnvironment &environment)
{
    int ends[2];
    // O_CLOEXEC keeps both ends out of the child except as its dup2'd stdout, so the read end sees
    // end of file once parecord exits.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    std::vector<const char *> arguments;
    // As root, chrt starts parecord at FIFO priority 10 and takes the remaining arguments as its
    // command.
    if (geteuid() == 0)
        arguments = {"chrt", "-f", "10"};
    for (const char *argument : {"parecord", "--device=nul.monitor", "--rate=96000", "--channels=1",
                                 "--format=s16le", "--raw", "--latency-msec=5"})
        arguments.push_back(argument);
    arguments.push_back(nullptr);
    // parecord reaches the server through PULSE_SERVER and leaves its cookie in HOME.
    std::vector<QByteArray> variables;
    // The strings are kept in variables because envp points into them until the spawn returns.
    for (const QString &variable : environment.toStringList())
        variables.push_back(variable.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const bool spawned = posix_spawnp(&m_pid, arguments[0], &actions, nullptr,
                                      const_cast<char *const *>(arguments.data()), envp.data())
        == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (!spawned) {
        ::close(ends[0]);
        return false;
    }
    m_pipe = fdopen(ends[0], "r");
    // On failure the child is interrupted and reaped, so no process is left behind.
    if (!m_pipe) {
        ::close(ends[0]);
        ::kill(m_pid, SIGINT);
        ::waitpid(m_pid, nullptr, 0);
        return false;
    }
    // The reader fills samples and m_arrivals until the pipe ends, so neither is to be read before
    // stop.
    m_reader = std::thread([this] { read(); });
    return true;
}

bool TimedRecorder::stop()
{
    // If the recorder was never started or is already stopped, there is nothing to do and no loss
    // is reported; the destructor relies on this.
    if (!m_pipe)
        return true;
    ::kill(m_pid, SIGINT);
    // SIGINT makes parecord exit, which ends the pipe and so the reader's loop; only after the
    // join is the stream closed.
    m_reader.join();
    std::fclose(m_pipe);
    m_pipe = nullptr;
    ::waitpid(m_pid, nullptr, 0);
    const QString lost = m_continuity.describe();
    if (!lost.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(lost));
    return lost.isEmpty();
}

SteadyTime TimedRecorder::heardAt(double frame) const
{
    // The origin plus the frame's offset at 96 kHz: frame 48000 is 0.5 s after the origin.
    return originNear(frame)
        + std::chrono::nanoseconds(static_cast<std::int64_t>(frame * 1e9 / kRateHz));
}

SteadyTime TimedRecorder::originNear(double frame) const
{
    std::optional<SteadyTime> origin;
    // In the order received, so by their sample counts.
    const auto first = std::ranges::lower_bound(
        m_arrivals, static_cast<std::int64_t>(frame) - kRateHz, {}, &Arrival::samples);
    for (auto arrival = first;
         arrival != m_arrivals.end() && static_cast<double>(arrival->samples) <= frame + kRateHz;
         ++arrival) {
        // An arrival's time less the length of the samples received by then; 960 samples arriving
        // at t give t minus 10 ms. The earliest of these is kept.
        const SteadyTime candidate
            = arrival->at - std::chrono::nanoseconds(arrival->samples * 1'000'000'000 / kRateHz);
        if (!origin || candidate < *origin)
            origin = candidate;
    }
    // With no arrival in the window, the default steady time is returned.
    return origin.value_or(SteadyTime {});
}

void TimedRecorder::read()
{
    std::int16_t buffer[256];
    for (;;) {
        // fread returns 0 only at end of file or on error, which ends the thread.
        const std::size_t count = std::fread(buffer, sizeof buffer[0], 256, m_pipe);
        if (count == 0)
            break;
        const SteadyTime arrival = SteadyClock::now();
        for (std::size_t i = 0; i < count; ++i)
            samples.push_back(static_cast<float>(buffer[i]) / 32768.0f);
        m_arrivals.push_back({arrival, static_cast<std::int64_t>(samples.size())});
        m_continuity.note(static_cast<std::int64_t>(samples.size()), arrival);
    }
}

} // namespace quenvo::bench
