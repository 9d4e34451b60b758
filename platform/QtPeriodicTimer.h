#pragma once

#include "platform/PeriodicTimer.h"

#include <QTimer>

namespace quenvo {

// A periodic timer on Qt's event loop. Each period is re-armed against the grid, not from the
// moment the last tick was handled, so late ticks never push the rhythm back.
class QtPeriodicTimer final : public PeriodicTimer
{
public:
    explicit QtPeriodicTimer(QObject *parent = nullptr);

    bool start(std::chrono::milliseconds interval) override;
    void stop() override;
    std::chrono::milliseconds maxInterval() const override;

private:
    void arm();
    void onTimeout();

    QTimer m_timer;
    std::chrono::milliseconds m_interval {0};
    SteadyTime m_nextDue;
};

} // namespace quenvo
