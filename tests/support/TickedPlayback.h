#pragma once

#include "AudioAnalysis.h"
#include "platform/PortAudioToneOutput.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <vector>

namespace quenvo::testing {

// findTones' minGapFrames for tones that may touch. Between back-to-back tones only the quietest
// samples of the two fades fall below the threshold, about ten in a row at 96 kHz; a zero crossing
// of a tone of 37 Hz or more leaves at most two.
inline constexpr std::int64_t kTouchingTonesGapFrames = 4;

struct PlaybackPlan
{
    int toneCount = 4;
    std::chrono::milliseconds interval {300};
    std::int32_t toneLengthMs = 10;
    std::int32_t baseFrequencyHz = 13000;
};

struct PlaybackResult
{
    QString error; // empty when the tones were played and recorded
    bool recordedAll = false; // every tone and a quiet tail reached the recording in time
    PortAudioToneOutput::Status status; // the stream's last state before it was closed
    std::vector<std::chrono::nanoseconds> tickLateness; // each tick's delivery after it fell due
    analysis::Recording recording;
};

// Plays the first plan.toneCount tones the way the lit window does: a fresh ToneEngine, a
// TickTimer on a QtPeriodicTimer and a PortAudioToneOutput, released after the last tone, while
// parecord records the test sound server's null sink (nul.monitor) into wavPath.
// Needs the sound server of scripts/with-test-services and a running QCoreApplication; waits
// in the event loop.
PlaybackResult playAndRecord(const PlaybackPlan &plan, const QString &wavPath);

} // namespace quenvo::testing
