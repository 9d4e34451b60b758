#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace quenvo::analysis {

// How much later than before a recording's samples may keep arriving, against the steady clock,
// with none lost. Measured recording a null sink's monitor at 96 kHz in 20 ms fragments (the
// recorder now asks for 5 ms ones, which only lowers the lag) at real-time priority, read at
// normal priority, 30 s a run, 12 runs with parec, load average 7 to 9 (builds beside it), half of
// them with two busy loops more, some with a stream playing: blocks came up to 35 ms late (99 %
// within 22 ms), but the least lag over any stretch of 200 ms or more rose by at most 0.04 ms on
// PulseAudio (96 kHz sink) and 1.4 ms on PipeWire (48 kHz sink, on its own quantum); with
// pw-record on PipeWire, by less than 2 ms (4 runs of 20 s, up to four busy loops). 10 ms is well
// above that: a lost 20 ms fragment shows, and so do two of the 5.3 ms pieces PipeWire's
// PulseAudio server drops (a third of a 10 ms tone each). Above one block of 512 frames at 48 kHz
// (10.7 ms) by which pw-record's pace was seen to shift for good, early in a recording or as
// another stream corked, with nothing lost that was played.
inline constexpr std::chrono::milliseconds kRecordingJitter {12};
// How long a pace of the recording must hold before it counts: blocks that come late are caught
// up with within a few fragments. So a loss shows once the recording has gone on this long after
// it.
inline constexpr std::chrono::milliseconds kRecordingSettle {200};

// Samples a recording lost, told from when its blocks arrive. Frames recorded since the first
// block are held against the steady clock: a block may come late (the reader was busy, the
// server sends in bursts), but the blocks after it catch up; samples lost leave the recording
// behind for good. So where the least lag from some block on exceeds the least lag before it,
// the difference was lost there. Keeps the rising least lags only, not the blocks.
class RecordingContinuity
{
public:
    struct Gap
    {
        std::chrono::nanoseconds lost {};
        std::chrono::nanoseconds at {}; // recording time of the last block whole before it
    };

    explicit RecordingContinuity(int sampleRateHz,
                                 std::chrono::nanoseconds tolerance = kRecordingJitter,
                                 std::chrono::nanoseconds settle = kRecordingSettle);

    // A block arrived at `arrival`, making `framesRecorded` in all.
    void note(std::int64_t framesRecorded, std::chrono::steady_clock::time_point arrival);

    // Losses of more than the tolerance, followed by at least `settle` of recording.
    std::vector<Gap> gaps() const;
    // "the recording lost N ms at T s", for each gap; empty without one.
    QString describe() const;

private:
    struct Floor
    {
        std::chrono::duration<double> lag; // arrival since the first block, less frames since
        std::int64_t framesRecorded = 0;
    };

    int m_sampleRateHz;
    std::chrono::nanoseconds m_tolerance;
    std::chrono::nanoseconds m_settle;
    std::optional<std::chrono::steady_clock::time_point> m_firstArrival;
    std::int64_t m_firstFrames = 0;
    std::int64_t m_framesRecorded = 0;
    std::vector<Floor> m_floors; // the least lag from each of these blocks on: rising
};

} // namespace quenvo::analysis
