#pragma once

#include "tone/SteadyTime.h"

#include <QObject>

namespace quenvo {

// Rings once, through the event loop, at or after a moment of the steady clock. The coil keeps
// its whole time line with one of these: it asks to be woken for the next thing due.
class Alarm : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Replaces any moment set before; one in the past rings at once. False when the system cannot
    // provide a timer. It may ring early for a moment far ahead: whoever set it checks the clock.
    virtual bool set(SteadyTime at) = 0;
    virtual void cancel() = 0;

signals:
    void rang();
};

} // namespace quenvo
