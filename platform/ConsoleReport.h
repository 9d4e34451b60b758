#pragma once

#include <QString>

#include <functional>

namespace quenvo {

// What the console hears of the sound output. The window goes on without sound, so one line is
// enough: the first time tones go silent in a run, with the reason. Later troubles (the device
// lost again, or missing at the next lighting) tell the user nothing new, and are not printed.
class ConsoleReport
{
public:
    enum class Trouble { NoDevice, Lost, Stalled };

    // Writes one line, newline included, to the console.
    using Writer = std::function<void(const QString &line)>;

    explicit ConsoleReport(Writer writeLine);

    // detail: the sound library's own words, where it gave any.
    void tonesSilent(Trouble trouble, const QString &detail = {});

private:
    Writer m_writeLine;
    bool m_reported = false;
};

} // namespace quenvo
