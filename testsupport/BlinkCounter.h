#pragma once

#include "ui/BlinkingLabel.h"

namespace quenvo::testing {

// Counts the status label's blinks: the times it blanked out or came back. Each is the window
// handling the coil's report of a tone's end, so they go on only while its event loop does.
class BlinkCounter : public QObject
{
public:
    explicit BlinkCounter(BlinkingLabel &label)
    {
        connect(&label, &BlinkingLabel::blankedOutChanged, this, [this] { ++m_count; });
    }

    int count() const { return m_count; }

private:
    int m_count = 0;
};

} // namespace quenvo::testing
