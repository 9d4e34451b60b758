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

} // namespace

ConsoleReport::ConsoleReport(Writer writeLine) : m_writeLine(std::move(writeLine)) { }

void ConsoleReport::tonesSilent(Trouble trouble, const QString &detail)
{
    if (std::exchange(m_reported, true))
        return;
    m_writeLine(QStringLiteral("quenvo: %1; tones are silent\n").arg(describe(trouble, detail)));
}

} // namespace quenvo
