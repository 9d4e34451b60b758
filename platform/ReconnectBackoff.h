#pragma once

#include <chrono>

namespace quenvo {

// How long to wait before the next try at opening a stream while tones are wanted and none plays:
// soon after the first failure, then less often, but never more than kLongest apart: with the
// try itself (a fifth of a second without a server), the stream's opening and the wait for the
// next tick, sound is back within two seconds of the sound server. A try costs about 20 ms of
// processor time.
class ReconnectBackoff
{
public:
    static constexpr std::chrono::milliseconds kFirst {250};
    static constexpr std::chrono::milliseconds kLongest {1000};

    // The wait before the next try: each is twice the one before, up to kLongest.
    std::chrono::milliseconds nextDelay();
    // A stream plays: the next failure starts again from kFirst.
    void reset() { m_next = kFirst; }

private:
    std::chrono::milliseconds m_next = kFirst;
};

} // namespace quenvo
