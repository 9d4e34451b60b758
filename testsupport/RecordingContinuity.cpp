#include "testsupport/RecordingContinuity.h"

#include <QStringList>

namespace quenvo::analysis {

RecordingContinuity::RecordingContinuity(int sampleRateHz, std::chrono::nanoseconds tolerance,
                                         std::chrono::nanoseconds settle)
    : m_sampleRateHz(sampleRateHz), m_tolerance(tolerance), m_settle(settle)
{ }

void RecordingContinuity::note(std::int64_t framesRecorded,
                               std::chrono::steady_clock::time_point arrival)
{
    if (!m_firstArrival) {
        m_firstArrival = arrival;
        m_firstFrames = framesRecorded;
    }
    m_framesRecorded = framesRecorded;
    const std::chrono::duration<double> lag = arrival - *m_firstArrival
        - std::chrono::duration<double>(double(framesRecorded - m_firstFrames) / m_sampleRateHz);
    while (!m_floors.empty() && m_floors.back().lag >= lag)
        m_floors.pop_back();
    m_floors.push_back({lag, framesRecorded});
}

// Each rising least lag holds from the block after the one before it up to its own block. One
// that holds for less than `settle` is not the recording's pace: blocks that came late just before
// a loss, or the last blocks of the recording, still being caught up with.
std::vector<RecordingContinuity::Gap> RecordingContinuity::gaps() const
{
    const auto settleFrames = static_cast<std::int64_t>(
        std::chrono::duration<double>(m_settle).count() * m_sampleRateHz);
    std::vector<Gap> found;
    std::optional<std::chrono::duration<double>> pace; // the least lag since the last loss
    std::int64_t heldFrom = m_firstFrames;
    std::int64_t wholeUntil = 0; // frames recorded by the last block at that pace
    for (const Floor &floor : m_floors) {
        const bool held = floor.framesRecorded - heldFrom >= settleFrames;
        heldFrom = floor.framesRecorded;
        if (!held)
            continue;
        if (!pace) {
            pace = floor.lag;
        } else if (floor.lag - *pace > m_tolerance) {
            found.push_back(
                {std::chrono::round<std::chrono::nanoseconds>(floor.lag - *pace),
                 std::chrono::round<std::chrono::nanoseconds>(
                     std::chrono::duration<double>(double(wholeUntil) / m_sampleRateHz))});
            pace = floor.lag;
        }
        wholeUntil = floor.framesRecorded;
    }
    return found;
}

QString RecordingContinuity::describe() const
{
    QStringList lines;
    for (const Gap &gap : gaps())
        lines << QStringLiteral("the recording lost %1 ms at %2 s")
                     .arg(std::chrono::duration<double, std::milli>(gap.lost).count(), 0, 'f', 0)
                     .arg(std::chrono::duration<double>(gap.at).count(), 0, 'f', 3);
    return lines.join(QStringLiteral("; "));
}

} // namespace quenvo::analysis
