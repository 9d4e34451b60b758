#include "TickedPlayback.h"

#include "platform/QtPeriodicTimer.h"
#include "tone/TickTimer.h"
#include "tone/ToneEngine.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace quenvo::testing {

namespace {

constexpr int kRecordRateHz = 96000;
constexpr qint64 kWavHeaderBytes = 44;
// Silence recorded after the last tone before the recording counts as complete: more than the
// sound server's fragments, so a tone cut short by closing the stream early shows.
constexpr std::chrono::milliseconds kQuietTail {200};
constexpr std::chrono::seconds kProcessTimeout {5};
// release() closes the stream after the schedule delay and the stream's buffer: under 0.5 s.
constexpr std::chrono::seconds kCloseTimeout {5};
// After that, the sound server's and the recorder's buffers, with room for a loaded machine.
constexpr std::chrono::seconds kDrainTimeout {10};
constexpr std::chrono::seconds kTickTimeoutMargin {10};

int milliseconds(std::chrono::milliseconds duration)
{
    return static_cast<int>(duration.count());
}

// parecord on the null sink's monitor, writing a 16-bit mono WAV at the sink's rate.
class MonitorRecorder
{
public:
    explicit MonitorRecorder(QString wavPath) : m_wavPath(std::move(wavPath)) { }
    ~MonitorRecorder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(milliseconds(kProcessTimeout));
        }
    }
    MonitorRecorder(const MonitorRecorder &) = delete;
    MonitorRecorder &operator=(const MonitorRecorder &) = delete;

    // Returns once samples arrive; an error message otherwise.
    QString start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("parecord"));
        if (program.isEmpty())
            return QStringLiteral("parecord is not installed (package pulseaudio-utils)");
        m_process.setProgram(program);
        m_process.setArguments(
            {QStringLiteral("--device=nul.monitor"), QStringLiteral("--rate=%1").arg(kRecordRateHz),
             QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
             QStringLiteral("--file-format=wav"), QStringLiteral("--latency-msec=20"), m_wavPath});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(milliseconds(kProcessTimeout)))
            return QStringLiteral("parecord did not start: %1").arg(m_process.errorString());
        // The null sink's monitor delivers silence all the time, so the file grows once the
        // recording stream is connected.
        const bool recording = QTest::qWaitFor(
            [this] {
                return m_process.state() == QProcess::Running
                    && QFileInfo(m_wavPath).size() > kWavHeaderBytes;
            },
            milliseconds(kProcessTimeout));
        if (!recording)
            return QStringLiteral("parecord records nothing: %1").arg(output());
        return {};
    }

    // Stops the way a user would, so that parecord writes the final sizes into the header.
    QString stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(milliseconds(kProcessTimeout)))
            return QStringLiteral("parecord did not stop");
        if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0)
            return QStringLiteral("parecord failed: %1").arg(output());
        return {};
    }

private:
    QString output() { return QString::fromLocal8Bit(m_process.readAll()).trimmed(); }

    QString m_wavPath;
    QProcess m_process;
};

// Every tone, and the quiet tail after the last one, has reached the file.
bool recordingComplete(const QString &wavPath, const PlaybackPlan &plan)
{
    const std::optional<analysis::Recording> recording = analysis::readWav(wavPath);
    if (!recording)
        return false;
    const std::int64_t lengthFrames
        = std::int64_t {plan.toneLengthMs} * recording->sampleRateHz / 1000;
    const std::vector<analysis::DetectedTone> tones = analysis::findTones(
        recording->samples, recording->sampleRateHz, lengthFrames, 1e-3f, kTouchingTonesGapFrames);
    if (tones.size() < static_cast<std::size_t>(plan.toneCount) || tones.empty())
        return false;
    const std::int64_t lastEnd = tones.back().firstFrame + tones.back().lengthFrames;
    const std::int64_t tailFrames = kQuietTail.count() * recording->sampleRateHz / 1000;
    return static_cast<std::int64_t>(recording->samples.size()) - lastEnd >= tailFrames;
}

} // namespace

PlaybackResult playAndRecord(const PlaybackPlan &plan, const QString &wavPath)
{
    PlaybackResult result;
    MonitorRecorder recorder(wavPath);
    if (result.error = recorder.start(); !result.error.isEmpty())
        return result;

    PortAudioToneOutput output;
    ToneEngine engine(output);
    engine.BaseFrequency = plan.baseFrequencyHz;
    engine.ToneLength = plan.toneLengthMs;
    QtPeriodicTimer platformTimer;
    TickTimer timer(platformTimer);
    int played = 0;
    int ended = 0;
    timer.attach([&](SteadyTime due) {
        result.tickLateness.push_back(SteadyClock::now() - due);
        engine.SoundNextTone(due);
        if (++played == plan.toneCount)
            timer.setEnabled(false);
    });
    QObject::connect(&output, &ToneOutput::toneEnded, &timer, &TickTimer::finishTick);
    QObject::connect(&output, &ToneOutput::toneEnded, &output, [&ended] { ++ended; });
    try {
        timer.setInterval(static_cast<std::uint32_t>(plan.interval.count()));
        timer.setEnabled(true);
    } catch (const TimerUnavailable &unavailable) {
        result.error = QString::fromUtf8(unavailable.what());
        return result;
    }

    const auto tickTimeout = plan.toneCount * plan.interval + kTickTimeoutMargin;
    if (!QTest::qWaitFor([&] { return ended == plan.toneCount; }, milliseconds(tickTimeout))) {
        result.error = QStringLiteral("%1 of %2 tones ended").arg(ended).arg(plan.toneCount);
        return result;
    }
    // As the window does when it goes dark: the stream closes once the last tone is out, and
    // its final counters stay readable.
    output.release();
    const bool closed
        = QTest::qWaitFor([&] { return !output.status().streaming; }, milliseconds(kCloseTimeout));
    result.status = output.status();
    // A tone cut off by closing early never arrives, and the wait ends unfulfilled.
    result.recordedAll = QTest::qWaitFor([&] { return recordingComplete(wavPath, plan); },
                                         milliseconds(kDrainTimeout));

    if (result.error = recorder.stop(); !result.error.isEmpty())
        return result;
    if (!closed) {
        result.error = QStringLiteral("the stream was still open %1 s after release()")
                           .arg(kCloseTimeout.count());
        return result;
    }
    if (std::optional<analysis::Recording> recording = analysis::readWav(wavPath))
        result.recording = std::move(*recording);
    else
        result.error = QStringLiteral("cannot read the recording %1").arg(wavPath);
    return result;
}

} // namespace quenvo::testing
