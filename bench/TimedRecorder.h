#pragma once

// A recording of the null sink's monitor whose every sample is placed on the steady clock.
//
// The recorder asks for 5 ms fragments, which makes the null sink play out in 5 ms blocks, and
// each block reaches this process once the sink has rendered it, which is when it starts to be
// "heard" there, or up to a block before. So the earliest arrival of any sample, less its position
// in the recording, is the recording's origin, to within those 5 ms (and the pipe's few
// microseconds). It is taken over the two seconds around each sample asked about, so that a block
// the sink once rendered early elsewhere in a long run does not move it. As root the recorder runs
// at real-time priority, so that busy loops beside it do not make it lose samples.

#include "testsupport/RecordingContinuity.h"
#include "tone/SteadyTime.h"

#include <QProcessEnvironment>

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

namespace quenvo::bench {

class TimedRecorder
{
public:
    static constexpr int kRateHz = 96000;

    TimedRecorder() = default;
    ~TimedRecorder() { stop(); }
    TimedRecorder(const TimedRecorder &) = delete;
    TimedRecorder &operator=(const TimedRecorder &) = delete;

    // Against the server `environment` names, or this process's.
    bool start(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // Asks parecord to end as Ctrl+C would, and takes what it still writes: closing the pipe
    // under it instead makes it complain of a broken pipe. Whether no samples were lost on the
    // way; what was lost is printed, and the figures measured on that recording are not to be
    // trusted.
    bool stop();

    // Steady time at which a frame of the recording was heard.
    SteadyTime heardAt(double frame) const;

    // The recording, mono, full scale 1. Read it once stopped.
    std::vector<float> samples;

private:
    SteadyTime originNear(double frame) const;
    void read();

    pid_t m_pid = 0;
    FILE *m_pipe = nullptr;
    std::thread m_reader;
    struct Arrival
    {
        SteadyTime at;
        std::int64_t samples = 0; // received by then
    };
    std::vector<Arrival> m_arrivals;
    analysis::RecordingContinuity m_continuity {kRateHz};
};

} // namespace quenvo::bench
