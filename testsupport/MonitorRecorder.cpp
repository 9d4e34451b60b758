#include "testsupport/MonitorRecorder.h"

#include <QStandardPaths>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace quenvo::testing {

namespace {

constexpr int kProcessTimeoutMs = 10'000;
// SCHED_FIFO: above every process at normal priority, below the sound servers' own real-time
// threads (PulseAudio's sink at SCHED_RR 5, PipeWire's at SCHED_FIFO 88).
constexpr int kRecorderPriority = 4;
// 5.5 s of samples (2 bytes each at 96 kHz), for when the test's event loop is slow to read them.
// Unprivileged processes may have up to 1 MiB (/proc/sys/fs/pipe-max-size).
constexpr int kPipeBytes = 1 << 20;

} // namespace

void prepareRecorder(pid_t pid, int pipeFd)
{
    const sched_param priority {.sched_priority = kRecorderPriority};
    sched_setscheduler(pid, SCHED_FIFO, &priority);
    fcntl(pipeFd, F_SETPIPE_SZ, kPipeBytes);
}

MonitorRecorder::MonitorRecorder(std::int32_t nominalToneMs, QProcessEnvironment environment,
                                 QObject *parent)
    : QObject(parent), m_finder(kRateHz, std::int64_t {nominalToneMs} * kRateHz / 1000, 1e-3f,
                                analysis::kTouchingTonesGapFrames)
{
    m_process.setProcessEnvironment(environment);
    m_process.setChildProcessModifier([] { prepareRecorder(0, STDOUT_FILENO); });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &MonitorRecorder::takeSamples);
}

MonitorRecorder::~MonitorRecorder()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(kProcessTimeoutMs);
    }
}

QString MonitorRecorder::start()
{
    const QString parec = QStandardPaths::findExecutable(QStringLiteral("parec"));
    if (parec.isEmpty())
        return QStringLiteral("parec is not installed (package pulseaudio-utils)");
    m_process.start(parec,
                    {QStringLiteral("--device=nul.monitor"),
                     QStringLiteral("--rate=%1").arg(kRateHz), QStringLiteral("--channels=1"),
                     QStringLiteral("--format=s16le"), QStringLiteral("--raw"),
                     // The server keeps up to its maximum (megabytes) for a reader that is late.
                     QStringLiteral("--latency-msec=20")});
    if (!m_process.waitForStarted(kProcessTimeoutMs))
        return QStringLiteral("parec did not start: %1").arg(m_process.errorString());
    // The monitor delivers silence all the time: samples come once the recording runs.
    const bool recording = QTest::qWaitFor(
        [this] { return m_process.state() != QProcess::Running || framesRecorded() > 0; },
        kProcessTimeoutMs);
    if (!recording || m_process.state() != QProcess::Running)
        return QStringLiteral("parec records nothing: %1")
            .arg(QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed());
    return {};
}

QString MonitorRecorder::stop()
{
    m_stopping = true;
    m_process.terminate();
    const bool finished = m_process.waitForFinished(kProcessTimeoutMs);
    takeSamples();
    if (const std::optional<analysis::DetectedTone> last = m_finder.finish())
        noteHeard(*last);
    if (!finished)
        return QStringLiteral("parec did not stop");
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0)
        return QStringLiteral("parec failed: %1")
            .arg(QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed());
    return lost();
}

QString MonitorRecorder::lost() const
{
    return m_continuity.describe();
}

bool MonitorRecorder::heardAll(std::int64_t count, std::chrono::milliseconds quiet) const
{
    const std::int64_t quietFrames = quiet.count() * kRateHz / 1000;
    return m_tonesHeard >= count && framesRecorded() - m_lastToneEndFrame >= quietFrames;
}

void MonitorRecorder::takeSamples()
{
    const std::vector<float> samples = m_decoder.decode(m_process.readAllStandardOutput());
    const auto arrival = std::chrono::steady_clock::now();
    for (const analysis::DetectedTone &tone : m_finder.feed(samples))
        noteHeard(tone);
    if (!samples.empty() && !m_stopping)
        m_continuity.note(framesRecorded(), arrival);
}

void MonitorRecorder::noteHeard(const analysis::DetectedTone &tone)
{
    ++m_tonesHeard;
    m_lastToneEndFrame = tone.endFrame();
    emit toneHeard(tone);
}

} // namespace quenvo::testing
