#pragma once

#include "platform/SoundStream.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace quenvo::testing {

// Which threads a stream was started and closed on, kept past its end.
struct StreamTrace
{
    std::atomic<QThread *> startedOn {nullptr};
    std::atomic<QThread *> closedOn {nullptr};
    std::atomic<int> submittedBeforeStart {-1};
};

// A stream that renders nothing: it keeps the tones it is handed and reports what the test sets.
class FakeSoundStream final : public SoundStream
{
public:
    explicit FakeSoundStream(std::shared_ptr<StreamTrace> sharedTrace
                             = std::make_shared<StreamTrace>())
        : trace(std::move(sharedTrace))
    { }
    ~FakeSoundStream() override { trace->closedOn = QThread::currentThread(); }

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
    int sampleRateHz() const override { return 96000; }
    std::chrono::nanoseconds outputLatency() const override { return latency; }
    StreamCounters counters() const override { return {renderedFrames.load(), 0, 0, 0}; }
    bool stopped() const override { return hasStopped; }

    std::shared_ptr<StreamTrace> trace;
    std::vector<ScheduledTone> submitted; // UI thread
    std::atomic<std::size_t> submittedCount {0};
    std::chrono::nanoseconds latency {std::chrono::milliseconds(100)};
    std::atomic<std::uint64_t> renderedFrames {0};
    std::atomic<bool> hasStopped {false};
};

} // namespace quenvo::testing
