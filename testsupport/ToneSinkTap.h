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

    void prepare(std::chrono::milliseconds gap) override { m_sink.prepare(gap); }
    std::chrono::nanoseconds lead() const override { return m_sink.lead(); }
    void play(const ScheduledTone &tone) override
    {
        onPlay(tone);
        m_sink.play(tone);
    }
    void withdraw(SteadyTime from) override
    {
        onWithdraw(from);
        m_sink.withdraw(from);
    }
    void release() override { m_sink.release(); }

    std::function<void(const ScheduledTone &)> onPlay = [](const ScheduledTone &) {};
    std::function<void(SteadyTime from)> onWithdraw = [](SteadyTime) {};

private:
    ToneSink &m_sink;
};

} // namespace quenvo::testing
