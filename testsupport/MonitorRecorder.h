#pragma once

#include "testsupport/RecordingContinuity.h"
#include "testsupport/S16Samples.h"
#include "testsupport/ToneFinder.h"

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <cstdint>
#include <sys/types.h>

namespace quenvo::testing {

// Puts the recorder `pid` (0: the calling process) at real-time priority, above the builds and
// busy loops of a loaded machine, and lets the pipe `pipeFd` its
// samples go through hold seconds of them: a busy machine then delays samples rather than losing
// them. Either may be refused (no privilege), silently: the recorder then runs at normal priority,
// or through the pipe's default 64 KiB. Safe between fork and exec.
void prepareRecorder(pid_t pid, int pipeFd);

// Records the monitor of the sound server's null sink "nul" (as scripts/with-test-services,
// PrivateSoundServer and PrivatePipeWire set it up) with parec, or PipeWire's own recorder, 16-bit
// mono at 96 kHz, and finds the tones in it as the samples arrive. Keeps no audio, so it can
// listen for hours. Samples are taken in the event loop: wait there while it records. The
// recorder runs at real-time priority where the machine allows it, into a pipe that holds
// seconds, so a busy machine delays the samples rather than losing them; samples lost all the
// same are told by stop(), never taken for silence.
class MonitorRecorder : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRateHz = 96000;

    // nominalToneMs: the length of the tones to find, for their onsets. The environment names the
    // server (PULSE_SERVER, and PIPEWIRE_RUNTIME_DIR for PipeWire) and a HOME for parec's cookie.
    explicit MonitorRecorder(std::int32_t nominalToneMs,
                             QProcessEnvironment environment
                             = QProcessEnvironment::systemEnvironment(),
                             QObject *parent = nullptr);
    ~MonitorRecorder() override;
    MonitorRecorder(const MonitorRecorder &) = delete;
    MonitorRecorder &operator=(const MonitorRecorder &) = delete;

    // Returns once samples arrive; an error message otherwise.
    QString start();
    // Takes what is left, and ends a tone the recording stops in. An error message, also when
    // the recording lost samples on the way ("the recording lost N ms at T s").
    QString stop();
    // Samples lost so far, as stop() tells them; empty when none.
    QString lost() const;

    std::int64_t framesRecorded() const { return m_finder.framesFed(); }
    std::int64_t tonesHeard() const { return m_tonesHeard; }
    // At least `count` tones have been heard, and after the last of them at least `quiet` of
    // silence: a tone still on its way shows, as would one cut short.
    bool heardAll(std::int64_t count, std::chrono::milliseconds quiet) const;

signals:
    void toneHeard(const quenvo::analysis::DetectedTone &tone);

private:
    void takeSamples();
    void noteHeard(const analysis::DetectedTone &tone);

    QProcess m_process;
    analysis::S16Samples m_decoder;
    analysis::ToneFinder m_finder;
    analysis::RecordingContinuity m_continuity {kRateHz};
    int m_stoppedExitCode = 0; // the recorder's, when it ends as asked
    bool m_stopping = false; // the last samples come as the recorder ends, whenever that is
    std::int64_t m_tonesHeard = 0;
    std::int64_t m_lastToneEndFrame = 0;
};

} // namespace quenvo::testing
