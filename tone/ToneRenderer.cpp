#include "tone/ToneRenderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quenvo {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// Frames in `ns` nanoseconds at `rateHz`, to the nearest; exact for any span of a run.
std::int64_t framesIn(std::int64_t ns, int rateHz) noexcept
{
    const std::int64_t whole = ns / kNsPerSecond * rateHz;
    const std::int64_t part = ns % kNsPerSecond * rateHz;
    return whole + (part + (part >= 0 ? kNsPerSecond / 2 : -kNsPerSecond / 2)) / kNsPerSecond;
}

} // namespace

ToneRenderer::ToneRenderer(int sampleRateHz) : m_sampleRateHz(sampleRateHz) { }

std::int64_t ToneRenderer::framesFor(std::chrono::nanoseconds duration) const noexcept
{
    return framesIn(duration.count(), m_sampleRateHz);
}

std::int64_t ToneRenderer::frameAt(SteadyTime at) const noexcept
{
    if (!m_timeLine.known)
        return 0;
    return m_timeLine.frame + framesIn(nanosecondsSinceEpoch(at) - m_timeLine.ns, m_sampleRateHz);
}

bool ToneRenderer::audible(std::int32_t frequencyHz) const noexcept
{
    return frequencyHz >= kLowestHz && frequencyHz <= kHighestHz
        && 2 * static_cast<std::int64_t>(frequencyHz) < m_sampleRateHz;
}

// Back to back exactly: a tone that starts where the one before ends takes its end frame, whatever
// the rounding of either. Otherwise by its start; never on top of the tone before.
std::int64_t ToneRenderer::onsetAfter(const PlacedTone *before,
                                      const PlacedTone &tone) const noexcept
{
    if (before && before->placed && tone.startNs == before->endNs)
        return before->endFrame();
    const std::int64_t onset
        = m_timeLine.frame + framesIn(tone.startNs - m_timeLine.ns, m_sampleRateHz);
    return before && before->placed ? std::max(onset, before->endFrame()) : onset;
}

bool ToneRenderer::schedule(const ScheduledTone &request) noexcept
{
    if (m_count == kMaxScheduled) {
        ++m_droppedTones;
        return false;
    }
    ++m_tonesScheduled;
    const std::int64_t lengthFrames = framesFor(std::chrono::milliseconds(request.lengthMs));
    if (lengthFrames <= 0) {
        ++m_tonesHeard; // nothing to hear: over at once
        return true;
    }

    PlacedTone tone;
    tone.startNs = nanosecondsSinceEpoch(request.start);
    tone.endNs = nanosecondsSinceEpoch(request.end());
    tone.lengthFrames = lengthFrames;
    tone.rampFrames = std::min(framesFor(kRamp), lengthFrames / 2);
    tone.radiansPerFrame = 2.0 * std::numbers::pi * request.frequencyHz / m_sampleRateHz;
    tone.peak = audible(request.frequencyHz) ? kPeak : 0.0f;
    if (m_timeLine.known) {
        tone.onsetFrame = onsetAfter(m_count > 0 ? &at(m_count - 1) : nullptr, tone);
        tone.placed = true;
        if (tone.onsetFrame < m_nextFrame) {
            ++m_lateTones;
            return true;
        }
    }
    at(m_count) = tone;
    ++m_count;
    return true;
}

void ToneRenderer::setTimeLine(SteadyTime at, std::int64_t frame) noexcept
{
    m_timeLine = {true, nanosecondsSinceEpoch(at), frame};
    placeAll();
}

void ToneRenderer::forgetTimeLine() noexcept
{
    m_timeLine.known = false;
    for (std::size_t i = 0; i < m_count; ++i) {
        if (!begun(at(i)))
            at(i).placed = false;
    }
}

void ToneRenderer::startAfresh() noexcept
{
    forgetTimeLine();
    for (std::size_t i = 0; i < m_count;) {
        if (at(i).placed) {
            ++m_droppedTones;
            removeAt(i);
            continue;
        }
        ++i;
    }
    m_nextFrame = 0;
}

void ToneRenderer::setSampleRate(int sampleRateHz) noexcept
{
    if (sampleRateHz == m_sampleRateHz)
        return;
    m_droppedTones += m_count;
    m_first = 0;
    m_count = 0;
    m_timeLine.known = false;
    m_nextFrame = 0;
    m_sampleRateHz = sampleRateHz;
}

SteadyTime ToneRenderer::lastEnd() const noexcept
{
    if (m_count == 0)
        return {};
    return SteadyTime {std::chrono::nanoseconds(at(m_count - 1).endNs)};
}

// On a new time line: a tone already begun plays on; the others take their places afresh, and
// those whose places have been rendered are dropped.
void ToneRenderer::placeAll() noexcept
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_count; ++i) {
        PlacedTone tone = at(i);
        if (!begun(tone)) {
            const bool wasPlaced = tone.placed;
            tone.onsetFrame = onsetAfter(kept > 0 ? &at(kept - 1) : nullptr, tone);
            tone.placed = true;
            if (tone.onsetFrame < m_nextFrame) {
                ++(wasPlaced ? m_droppedTones : m_lateTones);
                continue;
            }
        }
        at(kept++) = tone;
    }
    m_count = kept;
}

std::size_t ToneRenderer::withdrawFrom(std::int64_t frame) noexcept
{
    std::size_t count = 0;
    while (m_count > 0) {
        PlacedTone &last = at(m_count - 1);
        if (last.placed && last.onsetFrame < frame) {
            // Sounding there: it ends with a fade from that frame instead of a cut.
            const std::int64_t lengthFrames = frame - last.onsetFrame + last.rampFrames;
            if (lengthFrames < last.lengthFrames) {
                last.lengthFrames = lengthFrames;
                last.endNs = last.startNs + lengthFrames * kNsPerSecond / m_sampleRateHz;
            }
            break;
        }
        --m_count;
        ++count;
    }
    return count;
}

void ToneRenderer::removeAt(std::size_t i) noexcept
{
    for (; i + 1 < m_count; ++i)
        at(i) = at(i + 1);
    --m_count;
}

void ToneRenderer::seek(std::int64_t frame) noexcept
{
    for (std::size_t i = 0; i < m_count;) {
        PlacedTone &tone = at(i);
        if (tone.placed && !begun(tone) && tone.onsetFrame < frame) {
            ++m_droppedTones;
            removeAt(i);
            continue;
        }
        // Broken off by the frames skipped: it ends where it was rendered to, rather than be
        // heard again in a second piece, and counts as dropped.
        if (frame > m_nextFrame && begun(tone) && tone.endFrame() > m_nextFrame) {
            tone.lengthFrames = m_nextFrame - tone.onsetFrame;
            tone.unsure = true;
        }
        ++i;
    }
    m_nextFrame = frame;
}

float ToneRenderer::sample(const PlacedTone &tone, std::int64_t index) const noexcept
{
    const std::int64_t fromEdge = std::min(index, tone.lengthFrames - 1 - index);
    double gain = tone.peak;
    // Sampled at half-frame offsets: the fades mirror each other, and the tone has no zero sample
    // at either end, so its length shows in the output to the sample.
    if (fromEdge < tone.rampFrames) {
        const double x
            = (static_cast<double>(fromEdge) + 0.5) / static_cast<double>(tone.rampFrames);
        gain *= 0.5 - 0.5 * std::cos(std::numbers::pi * x);
    }
    return static_cast<float>(
        gain * std::sin(tone.radiansPerFrame * (static_cast<double>(index) + 0.5)));
}

void ToneRenderer::render(std::span<float> out) noexcept
{
    std::ranges::fill(out, 0.0f);
    const std::int64_t from = m_nextFrame;
    const std::int64_t to = from + static_cast<std::int64_t>(out.size());
    for (std::size_t i = 0; i < m_count; ++i) {
        const PlacedTone &tone = at(i);
        if (!tone.placed || tone.onsetFrame >= to)
            break;
        if (tone.endFrame() <= from || tone.peak == 0.0f)
            continue;
        const std::int64_t first = std::max(from, tone.onsetFrame);
        const std::int64_t last = std::min(to, tone.endFrame());
        for (std::int64_t frame = first; frame < last; ++frame)
            out[static_cast<std::size_t>(frame - from)] = sample(tone, frame - tone.onsetFrame);
    }
    m_nextFrame = to;
}

void ToneRenderer::played(std::int64_t frame) noexcept
{
    const std::int64_t heardUntil = std::min(frame, m_nextFrame);
    while (m_count > 0 && at(0).placed && at(0).endFrame() <= heardUntil) {
        ++(at(0).unsure ? m_droppedTones : m_tonesHeard);
        m_first = (m_first + 1) % kMaxScheduled;
        --m_count;
    }
}

void ToneRenderer::underran() noexcept
{
    for (std::size_t i = 0; i < m_count && begun(at(i)); ++i)
        at(i).unsure = true;
}

void ToneRenderer::dropEndedBefore(SteadyTime before) noexcept
{
    const std::int64_t beforeNs = nanosecondsSinceEpoch(before);
    while (m_count > 0 && at(0).endNs < beforeNs) {
        ++m_droppedTones;
        m_first = (m_first + 1) % kMaxScheduled;
        --m_count;
    }
}

} // namespace quenvo
