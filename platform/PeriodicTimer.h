#pragma once

#include "platform/SteadyTime.h"

#include <QObject>

#include <chrono>

namespace quenvo {

// The system's periodic timer, as the tick timer needs it: ticks on a fixed grid, delivered
// through the event loop.
class PeriodicTimer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts a fresh grid: the first tick falls due one interval from now. Returns false when
    // the system cannot provide a timer.
    virtual bool start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual std::chrono::milliseconds maxInterval() const = 0;

signals:
    // due: the grid point this tick belongs to. A tick delivered late carries the latest grid
    // point that has passed; the ones skipped over are merged into it.
    void ticked(quenvo::SteadyTime due);
};

} // namespace quenvo
