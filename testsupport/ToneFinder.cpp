/*
 * Finds tones in float samples fed in pieces of any size: feed tracks whether a run above the
 * threshold is in progress, trims the buffered window with keepOnlyMargin as runs begin and end,
 * and calls measure once a run is followed by minGapFrames quiet samples. finish closes a run the
 * signal's end cut off. findTones makes both calls over a whole signal, and describeTones formats
 * the result.
 */
#include "testsupport/ToneFinder.h"

#include "testsupport/AudioAnalysis.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quenvo::analysis {

namespace {
// Quiet samples kept beyond the margin before the window is trimmed: trimming is a copy, so not
// after every sample.
constexpr std::size_t kTrimSlackFrames = 4096;
} // namespace

ToneFinder::ToneFinder(int sampleRateHz, std::int64_t nominalLengthFrames, float threshold,
                       std::int64_t minGapFrames)
    : m_sampleRateHz(sampleRateHz), m_nominalLengthFrames(nominalLengthFrames),
      m_threshold(threshold), m_minGapFrames(minGapFrames),
      m_marginFrames(std::max<std::int64_t>(minGapFrames / 2, 0))
{ }

std::vector<DetectedTone> ToneFinder::feed(std::span<const float> samples)
{
    std::vector<DetectedTone> tones;
    for (const float x : samples) {
        const std::int64_t frame = m_nextFrame++;
        m_window.push_back(x);
        const bool above = std::abs(x) > m_threshold;
        if (!m_inTone) {
            if (!above) {
                // Between tones the window grows from margin + 1 to margin + 4097 samples before
                // being cut back.
                if (m_window.size() > static_cast<std::size_t>(m_marginFrames) + kTrimSlackFrames)
                    keepOnlyMargin();
                continue;
            }
            m_inTone = true;
            m_firstAbove = frame;
            m_lastAbove = frame;
            // The window now holds this first loud sample and up to the margin's worth before it,
            // where measure's sum begins.
            keepOnlyMargin();
            continue;
        }
        if (above) {
            m_lastAbove = frame;
        } else if (frame - m_lastAbove >= m_minGapFrames) {
            tones.push_back(measure(m_lastAbove + m_marginFrames));
            m_inTone = false;
            // The last margin + 1 samples stay, as the lead-in of whatever tone comes next.
            keepOnlyMargin();
        }
    }
    return tones;
}

std::optional<DetectedTone> ToneFinder::finish()
{
    if (!m_inTone)
        return std::nullopt;
    m_inTone = false;
    // The signal may end inside the trailing margin, so the sum stops at the last sample fed.
    const DetectedTone tone = measure(std::min(m_lastAbove + m_marginFrames, m_nextFrame - 1));
    keepOnlyMargin();
    return tone;
}

// The margin before what comes next: the samples before a tone that has just begun, or those
// after one that has ended, which lie past its own margin.
void ToneFinder::keepOnlyMargin()
{
    const auto keep = std::min(m_window.size(), static_cast<std::size_t>(m_marginFrames) + 1);
    m_window.erase(m_window.begin(), m_window.end() - static_cast<std::ptrdiff_t>(keep));
    // Keeps frame numbers mapped to window indices: index 0 is frame m_windowStart.
    m_windowStart = m_nextFrame - static_cast<std::int64_t>(m_window.size());
}

DetectedTone ToneFinder::measure(std::int64_t lastFrame) const
{
    const auto at = [this](std::int64_t frame) {
        return m_window[static_cast<std::size_t>(frame - m_windowStart)];
    };
    DetectedTone tone;
    tone.firstFrame = m_firstAbove;
    tone.lengthFrames = m_lastAbove - m_firstAbove + 1;
    double energy = 0.0;
    double moment = 0.0; // about the window's start, to keep the sum's precision in long signals
    for (std::int64_t frame = m_windowStart; frame <= lastFrame; ++frame) {
        const double x = at(frame);
        energy += x * x;
        moment += static_cast<double>(frame - m_windowStart) * x * x;
    }
    // Energy is above zero, as the run's first loud sample is in the sum. A steady tone on frames
    // 1000 to 1959 with a nominal length of 960 has its centroid at 1479.5, less 479.5, so onset
    // 1000.
    tone.onsetFrame = static_cast<double>(m_windowStart) + moment / energy
        - static_cast<double>(m_nominalLengthFrames - 1) / 2.0;
    // Frequency and peak use only the run from the first to the last loud sample, without margins.
    const auto run
        = std::span(m_window).subspan(static_cast<std::size_t>(m_firstAbove - m_windowStart),
                                      static_cast<std::size_t>(tone.lengthFrames));
    tone.frequencyHz = dominantFrequencyHz(run, m_sampleRateHz);
    for (const float x : run)
        tone.peak = std::max(tone.peak, static_cast<double>(std::abs(x)));
    return tone;
}

std::vector<DetectedTone> findTones(std::span<const float> samples, int sampleRateHz,
                                    std::int64_t nominalLengthFrames, float threshold,
                                    std::int64_t minGapFrames)
{
    ToneFinder finder(sampleRateHz, nominalLengthFrames, threshold, minGapFrames);
    std::vector<DetectedTone> tones = finder.feed(samples);
    // A tone still above the threshold at the signal's end is kept too.
    if (const std::optional<DetectedTone> last = finder.finish())
        tones.push_back(*last);
    return tones;
}

QString describeTones(std::span<const DetectedTone> tones)
{
    QStringList lines;
    for (const DetectedTone &tone : tones)
        lines << QStringLiteral("frame %1 +%2, onset %3, %4 Hz, peak %5")
                     .arg(tone.firstFrame)
                     .arg(tone.lengthFrames)
                     .arg(tone.onsetFrame, 0, 'f', 3)
                     .arg(tone.frequencyHz, 0, 'f', 2)
                     .arg(tone.peak, 0, 'f', 3);
    // With no tones, only the count line and an indent remain.
    return QStringLiteral("%1 tones found:\n  %2")
        .arg(tones.size())
        .arg(lines.join(QStringLiteral("\n  ")));
}

} // namespace quenvo::analysis
