#pragma once

#include "tone/SteadyTime.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace quenvo {

// What the console hears of the sound output: one line when tones go silent, with the reason, and
// one when they are heard again, each at most once a minute, so a sound server that comes and
// goes does not fill the console. The window goes on all the while.
class ConsoleReport
{
public:
    enum class Trouble { NoDevice, Lost, Stalled };

    static constexpr std::chrono::minutes kQuietPeriod {1};

    // Writes one line, newline included, to the console.
    using Writer = std::function<void(const QString &line)>;

    explicit ConsoleReport(Writer writeLine);

    // Each is told again and again while it lasts, so that a change held back by the quiet period
    // is printed once the period is over; only changes are printed.
    // Tones are silent. detail: the sound library's own words, where it gave any.
    void soundLost(SteadyTime now, Trouble trouble, const QString &detail = {});
    // Tones are heard.
    void soundHeard(SteadyTime now);

private:
    Writer m_writeLine;
    bool m_saysLost = false; // the last line printed says tones are silent
    std::optional<SteadyTime> m_lostPrinted;
    std::optional<SteadyTime> m_backPrinted;
};

} // namespace quenvo
