#pragma once

#include <chrono>

namespace quenvo {

// How long to wait before the next try at opening a stream while tones are wanted and none plays:
// soon after the first failure, then less often, but never more than kLongest apart, so that
// sound is back soon after the sound server is.
class ReconnectBackoff
{
public:
    static constexpr std::chrono::milliseconds kFirst {500};
    static constexpr std::chrono::milliseconds kLongest {2000};

    // The wait before the next try: each is twice the one before, up to kLongest.
    std::chrono::milliseconds nextDelay();
    // A stream plays: the next failure starts again from kFirst.
    void reset() { m_next = kFirst; }

private:
    std::chrono::milliseconds m_next = kFirst;
};

} // namespace quenvo
