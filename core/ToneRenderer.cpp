/*
 * Turns scheduled tones into one float per frame at a fixed sample rate. schedule() converts each
 * tone's start time into a frame number on a timeline anchored to steady time, pushes it past the
 * previous tone so tones never overlap, and appends it to a fixed ring of placed tones. render()
 * walks that ring from its head: silence up to each onset, then the faded sine, dropping each tone
 * once its last frame is written. m_nextFrame, the first frame the next render() writes, is shared
 * by both: schedule() measures lateness against it and render() advances it by each buffer's full
 * size.
 */
#include "core/ToneRenderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quenvo {

namespace {
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kNsPerMs = 1'000'000;
} // namespace

ToneRenderer::ToneRenderer(int sampleRateHz, std::chrono::nanoseconds delay)
    : m_sampleRateHz(sampleRateHz), m_delayNs(delay.count())
{ }

// Rounds to the nearest frame, halves away from zero: at 96000 Hz, 10417 ns gives (10417 × 96000 +
// 5e8) / 1e9 = 1 frame and −10417 ns gives −1. Whole seconds are split off first, so the product
// never exceeds 1e9 times the rate, however large ns is.
std::int64_t ToneRenderer::framesFor(std::int64_t ns) const noexcept
{
    const std::int64_t seconds = ns / kNsPerSecond;
    const std::int64_t remainder = ns % kNsPerSecond; // same sign as ns
    const std::int64_t half = remainder >= 0 ? kNsPerSecond / 2 : -kNsPerSecond / 2;
    return seconds * m_sampleRateHz + (remainder * m_sampleRateHz + half) / kNsPerSecond;
}

bool ToneRenderer::audible(std::int32_t frequencyHz) const noexcept
{
    // Besides the band, the frequency must stay under half the sample rate: at 48000 Hz a 24000 Hz
    // tone fails.
    return frequencyHz >= kLowestHz && frequencyHz <= kHighestHz
        && 2 * static_cast<std::int64_t>(frequencyHz) < m_sampleRateHz;
}

bool ToneRenderer::schedule(const ScheduledTone &request, SteadyTime now) noexcept
{
    const std::int64_t startNs = nanosecondsSinceEpoch(request.start);
    const std::int64_t nowNs = nanosecondsSinceEpoch(now);
    const std::int64_t lengthFrames = framesFor(request.lengthMs * kNsPerMs);
    // A tone that rounds to no frames is accepted without taking a slot; only a full ring refuses
    // a tone.
    if (lengthFrames <= 0)
        return true;
    if (m_count == kMaxScheduled)
        return false;

    const std::int64_t delayFrames = framesFor(m_delayNs);
    const std::int64_t fresh
        = m_nextFrame + framesFor(std::max<std::int64_t>(0, startNs + m_delayNs - nowNs));
    // Onsets count from the anchor, not each from now, so the spacing of requested starts carries
    // through exactly: with the anchor at frame 1000, a tone starting 100 ms after the anchor's
    // time lands on frame 10600 at 96000 Hz.
    std::int64_t onset = m_anchorFrame + framesFor(startNs - m_anchorNs);
    // The anchor is reset when there is none, when the onset was already rendered (counted late,
    // except before any anchor), or when it lies more than the delay beyond where a fresh
    // placement would put it.
    if (!m_anchored || onset < m_nextFrame || onset > fresh + delayFrames) {
        if (m_anchored && onset < m_nextFrame)
            ++m_lateTones;
        m_anchored = true;
        m_anchorFrame = fresh;
        m_anchorNs = startNs;
        onset = fresh;
    }
    // Pushed past the previous tone's end, so tones queue back to back instead of overlapping.
    onset = std::max(onset, m_scheduledEnd);

    PlacedTone &tone = m_tones[(m_first + m_count) % kMaxScheduled];
    tone.onsetFrame = onset;
    tone.lengthFrames = lengthFrames;
    // Each fade takes at most half the tone, so the two never overlap.
    tone.rampFrames
        = std::min(framesFor(std::chrono::nanoseconds(kRamp).count()), lengthFrames / 2);
    tone.radiansPerFrame = 2.0 * std::numbers::pi * request.frequencyHz / m_sampleRateHz;
    // An inaudible tone keeps its place and length in the ring but renders as silence.
    tone.peak = audible(request.frequencyHz) ? kPeak : 0.0f;
    ++m_count;
    ++m_tonesScheduled;
    m_scheduledEnd = onset + lengthFrames;
    return true;
}

float ToneRenderer::sample(const PlacedTone &tone, std::int64_t index) const noexcept
{
    // Distance to the nearer end: index 0 and lengthFrames − 1 both give 0, so both fades start
    // from the same gain.
    const std::int64_t fromEdge = std::min(index, tone.lengthFrames - 1 - index);
    double gain = tone.peak;
    // Sampled at half-frame offsets: the fades mirror each other, and the tone has no zero sample
    // at either end, so its length shows in the output to the sample.
    if (fromEdge < tone.rampFrames) {
        const double x
            = (static_cast<double>(fromEdge) + 0.5) / static_cast<double>(tone.rampFrames);
        // Raised cosine: with rampFrames 4, the edge sample has x = 0.125 and a gain factor of
        // about 0.038.
        gain *= 0.5 - 0.5 * std::cos(std::numbers::pi * x);
    }
    return static_cast<float>(
        gain * std::sin(tone.radiansPerFrame * (static_cast<double>(index) + 0.5)));
}

void ToneRenderer::render(std::span<float> out) noexcept
{
    std::span<float> rest = out;
    std::int64_t frame = m_nextFrame;
    while (!rest.empty() && m_count > 0) {
        const auto left = static_cast<std::int64_t>(rest.size());
        const PlacedTone &tone = m_tones[m_first];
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
        // Only a tone written through its last frame leaves the ring; one cut off by the buffer's
        // end resumes at its index on the next call.
        if (index + count == tone.lengthFrames) {
            m_first = (m_first + 1) % kMaxScheduled;
            --m_count;
        }
    }
    // Frames after the last queued tone are silence, and the timeline below advances by the whole
    // buffer either way.
    std::ranges::fill(rest, 0.0f);
    m_nextFrame += static_cast<std::int64_t>(out.size());
}

} // namespace quenvo
