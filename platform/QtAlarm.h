#pragma once

#include "tone/Alarm.h"

#include <QTimer>

namespace quenvo {

// An alarm on Qt's event loop, to the millisecond.
class QtAlarm final : public Alarm
{
public:
    explicit QtAlarm(QObject *parent = nullptr);

    bool set(SteadyTime at) override;
    void cancel() override;

private:
    QTimer m_timer;
};

} // namespace quenvo
