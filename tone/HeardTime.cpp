#include "tone/HeardTime.h"

#include <algorithm>

namespace quenvo {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// a * b / c to the nearest, for a of either sign; b and c positive, a * b within 64 bits.
std::int64_t scaleRounded(std::int64_t a, std::int64_t b, std::int64_t c)
{
    const std::int64_t product = a * b;
    return product >= 0 ? (product + c / 2) / c : -((-product + c / 2) / c);
}

} // namespace

bool HeardTime::observe(std::int64_t frame, std::int64_t arrivalNs, bool underflowed) noexcept
{
    const bool starts = m_callbacks == 1; // the second callback: frame 0 is heard now
    m_callbacks = std::min(m_callbacks + 1, 2);
    // The device reports the underflow on each callback of the buffer it restarts with.
    const bool restarts = underflowed && !m_underflowed;
    m_underflowed = underflowed;
    const std::int64_t bound = starts ? arrivalNs : arrivalNs - nsAt(frame) + m_originNs;
    const std::int64_t off = bound - m_originNs;
    if (m_known && off <= kToleranceNs && !(restarts && off < -kToleranceNs))
        return false;
    if (m_known)
        ++m_reanchors;
    m_known = true;
    m_originNs = bound;
    return true;
}

// Seconds and the rest apart, so that hours of frames or nanoseconds stay within 64 bits.
std::int64_t HeardTime::frameAt(std::int64_t ns) const noexcept
{
    const std::int64_t sinceOrigin = ns - m_originNs;
    const std::int64_t seconds = sinceOrigin / kNsPerSecond;
    return seconds * m_sampleRateHz
        + scaleRounded(sinceOrigin - seconds * kNsPerSecond, m_sampleRateHz, kNsPerSecond);
}

std::int64_t HeardTime::nsAt(std::int64_t frame) const noexcept
{
    const std::int64_t seconds = frame / m_sampleRateHz;
    return m_originNs + seconds * kNsPerSecond
        + scaleRounded(frame - seconds * m_sampleRateHz, kNsPerSecond, m_sampleRateHz);
}

} // namespace quenvo
