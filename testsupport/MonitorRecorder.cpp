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

// The recording's fragment. A sink's monitor lags by the sink's latency, which follows the
// shortest any of its streams asks for: as the program's stream comes and goes the recording's pace
// shifts by a block, which RecordingContinuity's threshold allows for. Shorter fragments drive
// PipeWire's graph to periods it does not keep up with here.
constexpr int kFragmentMs = 20;

// The program that records the null sink, its arguments (16-bit mono at kRateHz, in fragments
// of kFragmentMs), and its exit code when stopped: pw-record's is 1 however it is stopped. On
// PipeWire (whose clients PrivatePipeWire gives PIPEWIRE_RUNTIME_DIR) its own client, as its
// PulseAudio server loses 5.3 ms pieces of a recording whenever a stream played through it runs
// dry; on PulseAudio parec, for which the server keeps up to megabytes for a reader that is late.
struct RecorderCommand
{
    QString program;
    QStringList arguments;
    int stoppedExitCode = 0;
};

RecorderCommand recorderCommand(const QProcessEnvironment &environment, int rateHz)
{
    const QString pipeWireRecorder = QStandardPaths::findExecutable(QStringLiteral("pw-record"));
    if (environment.contains(QStringLiteral("PIPEWIRE_RUNTIME_DIR")) && !pipeWireRecorder.isEmpty())
        return {pipeWireRecorder,
                {QStringLiteral("--target=nul"), QStringLiteral("--properties"),
                 QStringLiteral("{ stream.capture.sink = true }"),
                 QStringLiteral("--rate=%1").arg(rateHz), QStringLiteral("--channels=1"),
                 QStringLiteral("--format=s16"), QStringLiteral("--latency=%1ms").arg(kFragmentMs),
                 QStringLiteral("-")},
                1};
    return {QStandardPaths::findExecutable(QStringLiteral("parec")),
            {QStringLiteral("--device=nul.monitor"), QStringLiteral("--rate=%1").arg(rateHz),
             QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
             QStringLiteral("--raw"), QStringLiteral("--latency-msec=%1").arg(kFragmentMs)},
            0};
}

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
    const RecorderCommand command = recorderCommand(m_process.processEnvironment(), kRateHz);
    const QString &recorder = command.program;
    if (recorder.isEmpty())
        return QStringLiteral("parec is not installed (package pulseaudio-utils)");
    m_stoppedExitCode = command.stoppedExitCode;
    m_process.start(recorder, command.arguments);
    if (!m_process.waitForStarted(kProcessTimeoutMs))
        return QStringLiteral("%1 did not start: %2").arg(recorder, m_process.errorString());
    // The monitor delivers silence all the time: samples come once the recording runs.
    const bool recording = QTest::qWaitFor(
        [this] { return m_process.state() != QProcess::Running || framesRecorded() > 0; },
        kProcessTimeoutMs);
    if (!recording || m_process.state() != QProcess::Running)
        return QStringLiteral("%1 records nothing: %2")
            .arg(recorder, QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed());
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
        return QStringLiteral("%1 did not stop").arg(m_process.program());
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != m_stoppedExitCode)
        return QStringLiteral("%1 failed: %2")
            .arg(m_process.program(),
                 QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed());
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
