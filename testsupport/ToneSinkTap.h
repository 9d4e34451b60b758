#pragma once

#include "tone/ToneSink.h"

#include <functional>

namespace quenvo::testing {

// Sits between the coil and a real sink: passes every call on, and tells of the tones handed over
// and withdrawn, so that what was asked for can be set beside what is heard.
class ToneSinkTap final : public ToneSink
{
public:
    explicit ToneSinkTap(ToneSink &sink) : m_sink(sink) { }

    void prepare() override { m_sink.prepare(); }
    std::chrono::nanoseconds lead() const override { return m_sink.lead(); }
    std::chrono::nanoseconds earliestStart() const override { return m_sink.earliestStart(); }
    void play(const ScheduledTone &tone) override
    {
        onPlay(tone);
        m_sink.play(tone);
    }
    std::size_t withdraw(SteadyTime now) override
    {
        const std::size_t count = m_sink.withdraw(now);
        if (count > 0)
            onWithdraw(count);
        return count;
    }
    std::uint64_t tonesOver() const override { return m_sink.tonesOver(); }
    void release() override { m_sink.release(); }

    std::function<void(const ScheduledTone &)> onPlay = [](const ScheduledTone &) {};
    // The last `count` tones handed over were taken back.
    std::function<void(std::size_t count)> onWithdraw = [](std::size_t) {};

private:
    ToneSink &m_sink;
};

} // namespace quenvo::testing
