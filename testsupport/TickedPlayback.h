#pragma once

#include "platform/PulseToneSink.h"
#include "platform/QtAlarm.h"
#include "platform/SystemClock.h"
#include "testsupport/MonitorRecorder.h"
#include "testsupport/RecordingSuspendBlocker.h"
#include "testsupport/ToneSinkTap.h"
#include "tone/Coil.h"

#include <QObject>

#include <vector>

namespace quenvo::testing {

struct PlaybackPlan
{
    int toneCount = 4;
    LightSettings settings {.intervalMs = 300, .toneLengthMs = 10, .baseFrequencyHz = 13000};
};

// The coil lit as the window lights it, on the program's own sink, clock and alarm, while the
// test sound server's null sink is recorded (scripts/with-test-services). Tells of each tone the
// coil hands to the sink and of each tone heard in the recording, as they come.
class TickedPlayback : public QObject
{
    Q_OBJECT

public:
    explicit TickedPlayback(const PlaybackPlan &plan, QObject *parent = nullptr);

    // Lights the coil, puts it out once plan.toneCount tones have ended, and returns when the sink
    // has corked its stream and every tone the stream played has been recorded, followed by
    // silence. An error message, or empty. Waits in the event loop.
    QString run();

    // What the stream did, once it has closed.
    PulseToneSink::Status status() const { return m_sink.status(); }
    const Coil &coil() const { return m_coil; }
    // How long before its start the sink asks for a tone now.
    std::chrono::nanoseconds lead() const { return m_sink.lead(); }
    // Tones handed to the sink and not withdrawn: those that are to be heard.
    std::int64_t tonesKept() const { return static_cast<std::int64_t>(m_kept.size()); }
    std::int64_t framesRecorded() const { return m_recorder.framesRecorded(); }

signals:
    void toneHanded(const quenvo::ScheduledTone &tone);
    void toneHeard(const quenvo::analysis::DetectedTone &tone);

private:
    void toneEnded();

    PlaybackPlan m_plan;
    PulseToneSink m_sink;
    ToneSinkTap m_tap;
    SystemClock m_clock;
    QtAlarm m_alarm;
    RecordingSuspendBlocker m_suspendBlocker;
    Coil m_coil;
    MonitorRecorder m_recorder;
    int m_tonesEnded = 0;
    std::vector<ScheduledTone> m_kept;
};

} // namespace quenvo::testing
