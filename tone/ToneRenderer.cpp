#include "tone/ToneRenderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quenvo {

ToneRenderer::ToneRenderer(int sampleRateHz)
    : m_sampleRateHz(sampleRateHz), m_heardTime(sampleRateHz)
{ }

std::int64_t ToneRenderer::framesFor(std::chrono::nanoseconds duration) const noexcept
{
    // Exact for the durations of tones and fades: milliseconds at most a day long.
    const std::int64_t ns = duration.count();
    return (ns * m_sampleRateHz / 1000 + (ns >= 0 ? 500'000 : -500'000)) / 1'000'000;
}

bool ToneRenderer::audible(std::int32_t frequencyHz) const noexcept
{
    return frequencyHz >= kLowestHz && frequencyHz <= kHighestHz
        && 2 * static_cast<std::int64_t>(frequencyHz) < m_sampleRateHz;
}

// Back to back exactly: a tone that starts where the last one ends takes its end frame, whatever
// the rounding of either. Otherwise by its start; never on top of the tone before.
std::int64_t ToneRenderer::onsetFor(const PlacedTone &tone) const noexcept
{
    if (m_lastEnd.known && tone.startNs == m_lastEnd.ns)
        return m_lastEnd.frame;
    const std::int64_t onset = m_heardTime.frameAt(tone.startNs);
    return m_lastEnd.known ? std::max(onset, m_lastEnd.frame) : onset;
}

void ToneRenderer::noteEnd(const PlacedTone &tone) noexcept
{
    m_lastEnd = {true, tone.endNs, tone.onsetFrame + tone.lengthFrames};
}

bool ToneRenderer::schedule(const ScheduledTone &request) noexcept
{
    const std::int64_t lengthFrames = framesFor(std::chrono::milliseconds(request.lengthMs));
    if (lengthFrames <= 0)
        return true;
    if (m_count == kMaxScheduled)
        return false;
    ++m_tonesScheduled;

    PlacedTone tone;
    tone.startNs = nanosecondsSinceEpoch(request.start);
    tone.endNs = nanosecondsSinceEpoch(request.end());
    tone.lengthFrames = lengthFrames;
    tone.rampFrames = std::min(framesFor(kRamp), lengthFrames / 2);
    tone.radiansPerFrame = 2.0 * std::numbers::pi * request.frequencyHz / m_sampleRateHz;
    tone.peak = audible(request.frequencyHz) ? kPeak : 0.0f;
    if (m_heardTime.known()) {
        tone.onsetFrame = onsetFor(tone);
        if (tone.onsetFrame < m_nextFrame) {
            ++m_lateTones;
            return true;
        }
        noteEnd(tone);
    }
    at(m_count) = tone;
    ++m_count;
    return true;
}

void ToneRenderer::withdraw(SteadyTime from) noexcept
{
    const std::int64_t fromNs = nanosecondsSinceEpoch(from);
    while (m_count > 0 && at(m_count - 1).startNs >= fromNs) {
        PlacedTone &last = at(m_count - 1);
        if (m_heardTime.known() && begun(last)) {
            // Part of it is on its way to be heard: it ends with a fade instead of a cut.
            const std::int64_t lengthFrames = m_nextFrame - last.onsetFrame + last.rampFrames;
            if (lengthFrames < last.lengthFrames) {
                last.lengthFrames = lengthFrames;
                last.endNs = m_heardTime.nsAt(last.onsetFrame + lengthFrames);
            }
            break;
        }
        --m_count;
    }
    if (m_count > 0)
        noteEnd(at(m_count - 1));
    else
        m_lastEnd = m_renderedEnd;
}

// On a new time line: a tone already begun plays on; the others take their places afresh, and
// those whose places have been rendered are dropped. The first time, those are tones whose time
// passed before the device asked for its first frame.
void ToneRenderer::placeAll(bool first) noexcept
{
    m_lastEnd = {};
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_count; ++i) {
        PlacedTone tone = at(i);
        if (i > 0 || !begun(tone)) {
            tone.onsetFrame = onsetFor(tone);
            if (tone.onsetFrame < m_nextFrame) {
                ++(first ? m_lateTones : m_droppedTones);
                continue;
            }
        }
        at(kept++) = tone;
        noteEnd(tone);
    }
    m_count = kept;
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

void ToneRenderer::render(std::span<float> out, SteadyTime arrival, bool underflowed) noexcept
{
    const bool first = !m_heardTime.known();
    if (m_heardTime.observe(m_nextFrame, nanosecondsSinceEpoch(arrival), underflowed))
        placeAll(first);
    std::span<float> rest = out;
    std::int64_t frame = m_nextFrame;
    while (!rest.empty() && m_count > 0) {
        const auto left = static_cast<std::int64_t>(rest.size());
        const PlacedTone &tone = at(0);
        if (frame < tone.onsetFrame) {
            const auto silent = static_cast<std::size_t>(std::min(tone.onsetFrame - frame, left));
            std::ranges::fill(rest.first(silent), 0.0f);
            rest = rest.subspan(silent);
            frame += static_cast<std::int64_t>(silent);
            continue;
        }
        const std::int64_t index = frame - tone.onsetFrame;
        const std::int64_t count = std::min(tone.lengthFrames - index, left);
        const std::span<float> part = rest.first(static_cast<std::size_t>(count));
        if (tone.peak == 0.0f) {
            std::ranges::fill(part, 0.0f);
        } else {
            for (std::size_t i = 0; i < part.size(); ++i)
                part[i] = sample(tone, index + static_cast<std::int64_t>(i));
        }
        rest = rest.subspan(part.size());
        frame += count;
        if (index + count == tone.lengthFrames) {
            m_renderedEnd = {true, tone.endNs, tone.onsetFrame + tone.lengthFrames};
            m_first = (m_first + 1) % kMaxScheduled;
            --m_count;
        }
    }
    std::ranges::fill(rest, 0.0f);
    m_nextFrame += static_cast<std::int64_t>(out.size());
}

} // namespace quenvo
