#pragma once

#include <chrono>
#include <cstdint>

// What the tests that record the sound path allow for measuring on a machine that may be busy.
// What the program promises (every tone once, in order, at its place on the stream's time line;
// nothing begun later than the stop time after an extinguish; each drop counted) the tests check
// exactly; only the measurement's own slack is stated here, once.
namespace quenvo::testing {

// Where a recorded onset may sit against the place the stream's time line gives it, from the tone
// heard before it, and so where a click falls in the recording and how long after the moment the
// stream could stop a tone may still begin, beyond the stop time: the recording and the time line
// agree to a few samples (bench_heard_time).
inline constexpr double kPlaceToleranceFrames = 96; // 1 ms at 96 kHz
// The spacing of onsets heard in one stream, against their spacing on its time line: exact, but
// for the sub-sample onset estimate.
inline constexpr double kSpacingToleranceFrames = 1.0;
// How far the rhythm of tones heard after the sound server comes back may stray from the coil's:
// a new stream's time line may still move by tens of milliseconds over its first tones on a
// loaded machine, and tones played in a bunch would be off by nearly a whole interval (300 ms).
inline constexpr std::chrono::milliseconds kRhythmTolerance {100};
// Silence recorded after the last tone before a recording counts as complete: more than the
// sound server's fragments, so a tone cut short by closing the stream early shows.
inline constexpr std::chrono::milliseconds kQuietTail {200};
// Ticks the coil may drop (and counts) over a test because the machine held the test's UI thread
// past a tone's hand-over: seen under two busy loops beside builds (load average 7.5). A UI thread
// that waited on a stalled sound server would be held for the server's timeouts, seconds: many
// ticks of 300 ms at once.
inline constexpr std::uint64_t kTicksDroppedByLoad = 2;

// How many times a measurement whose recording lost samples is taken before the test fails: the
// sound server's monitor now and then drops a stretch of what it records (up to 144 ms seen on
// PipeWire, once in a dozen runs, idle, as a stream was corked), which says nothing of what the
// program played.
inline constexpr int kRecordingAttempts = 3;

} // namespace quenvo::testing
