#pragma once

#include "platform/SteadyTime.h"

#include <QObject>

#include <cstdint>

namespace quenvo {

struct Tone
{
    std::int32_t frequencyHz = 0;
    std::int32_t lengthMs = 0;
    SteadyTime due; // when the tick that asked for it fell due
};

// Sounds one tone at a time. Tones never overlap: one asked for while another sounds starts
// when that one ends.
class ToneOutput : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Returns at once; toneEnded() follows when the tone has ended.
    virtual void play(const Tone &tone) = 0;
    // No tone follows for now: the output may let go of the device once the last tone is out.
    virtual void release() = 0;

signals:
    void toneEnded();
};

} // namespace quenvo
