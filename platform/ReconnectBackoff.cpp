/*
 * Hands out the stored delay and doubles it, capped: 250, 500, 1000, 1000 ms.
 */
#include "platform/ReconnectBackoff.h"

#include <algorithm>

namespace quenvo {

std::chrono::milliseconds ReconnectBackoff::nextDelay()
{
    const std::chrono::milliseconds delay = m_next;
    m_next = std::min(2 * m_next, kLongest);
    return delay;
}

} // namespace quenvo
