#include "ui/ThumbLengthStyle.h"

namespace quenvo {

ThumbLengthStyle::ThumbLengthStyle(int thumbLength, QObject *owner) : m_thumbLength(thumbLength)
{
    setParent(owner);
}

int ThumbLengthStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                                  const QWidget *widget) const
{
    // Styles size the thumb across the groove by one or the other: Fusion by the slider's
    // thickness, the common and Windows styles by the control's.
    if (metric == PM_SliderThickness || metric == PM_SliderControlThickness)
        return m_thumbLength;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

} // namespace quenvo
