/*
 * Turns repeated reports of the sound output's state into console lines. A line is written only
 * when the state flips between silent and heard, and each kind of line also waits out a quiet
 * period after its own last printing. m_saysLost holds which line was written last, and the two
 * timestamps hold back each direction separately.
 */
#include "platform/ConsoleReport.h"

#include <utility>

namespace quenvo {

namespace {

QString describe(ConsoleReport::Trouble trouble, const QString &detail)
{
    switch (trouble) {
    case ConsoleReport::Trouble::NoDevice:
        return detail.isEmpty() ? QStringLiteral("no sound output")
                                : QStringLiteral("no sound output (%1)").arg(detail);
    case ConsoleReport::Trouble::Lost:
        return QStringLiteral("sound output lost");
    case ConsoleReport::Trouble::Stalled:
        return QStringLiteral("sound output stopped answering");
    }
    return {};
}

bool quietFor(const std::optional<SteadyTime> &printed, SteadyTime now)
{
    // True before the first printing, or once a full kQuietPeriod has passed: with a loss printed
    // at 0 s, a loss at 30 s is held back and one at 60 s goes out.
    return !printed || now - *printed >= ConsoleReport::kQuietPeriod;
}

} // namespace

ConsoleReport::ConsoleReport(Writer writeLine) : m_writeLine(std::move(writeLine)) { }

void ConsoleReport::soundLost(SteadyTime now, Trouble trouble, const QString &detail)
{
    // Held back inside the period; the caller keeps repeating the report, so it goes out on a
    // later call.
    if (m_saysLost || !quietFor(m_lostPrinted, now))
        return;
    m_writeLine(QStringLiteral("quenvo: %1; tones are silent until it is back\n")
                    .arg(describe(trouble, detail)));
    m_saysLost = true;
    m_lostPrinted = now;
}

void ConsoleReport::soundHeard(SteadyTime now)
{
    if (!m_saysLost || !quietFor(m_backPrinted, now))
        return;
    m_writeLine(QStringLiteral("quenvo: sound output is back\n"));
    m_saysLost = false;
    m_backPrinted = now;
}

} // namespace quenvo
