#pragma once

#include "platform/SoundStream.h"

#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace quenvo::testing {

// What became of a stream, kept past its end: the threads it was started and closed on, when it
// closed, and how many tones it had been handed when it started. How far its device has played
// is set here too, so a test can move it on without racing the stream's close.
struct StreamTrace
{
    std::atomic<Buffering> buffering {Buffering::Deep}; // asked for as it was opened
    std::atomic<std::uint64_t> renderedFrames {0};
    std::atomic<QThread *> startedOn {nullptr};
    std::atomic<QThread *> closedOn {nullptr};
    std::atomic<SteadyTime> closedAt {};
    std::atomic<int> submittedBeforeStart {-1};
};

// A stream that renders nothing: it keeps the requests it is handed and reports what the test
// sets.
class FakeSoundStream final : public SoundStream
{
public:
    explicit FakeSoundStream(std::shared_ptr<StreamTrace> sharedTrace
                             = std::make_shared<StreamTrace>())
        : trace(std::move(sharedTrace))
    { }
    ~FakeSoundStream() override
    {
        trace->closedAt = SteadyClock::now();
        trace->closedOn = QThread::currentThread();
    }

    void start() override
    {
        trace->submittedBeforeStart = static_cast<int>(submittedCount.load());
        trace->startedOn = QThread::currentThread();
    }
    bool submit(const ScheduledTone &tone) override
    {
        submitted.push_back(tone);
        ++submittedCount;
        return true;
    }
    bool withdraw(SteadyTime from) override
    {
        withdrawals.push_back(from);
        return true;
    }
    int sampleRateHz() const override { return 96000; }
    std::chrono::nanoseconds renderAhead() const override { return ahead; }
    std::chrono::nanoseconds callbackPeriod() const override { return period; }
    StreamCounters counters() const override
    {
        return {trace->renderedFrames.load(), 0, 0, 0, 0, 0};
    }
    bool stopped() const override { return hasStopped; }

    std::shared_ptr<StreamTrace> trace;
    // UI thread.
    std::vector<ScheduledTone> submitted;
    std::vector<SteadyTime> withdrawals;
    std::atomic<std::size_t> submittedCount {0};
    std::chrono::nanoseconds ahead {std::chrono::milliseconds(400)};
    std::chrono::nanoseconds period {std::chrono::milliseconds(85)};
    std::atomic<bool> hasStopped {false};
};

} // namespace quenvo::testing
