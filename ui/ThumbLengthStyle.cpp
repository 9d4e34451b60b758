#include "ui/ThumbLengthStyle.h"

namespace quenvo {

ThumbLengthStyle::ThumbLengthStyle(int thumbLength, QObject *owner) : m_thumbLength(thumbLength)
{
    setParent(owner);
}

int ThumbLengthStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                                  const QWidget *widget) const
{
    if (metric == PM_SliderLength)
        return m_thumbLength;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

} // namespace quenvo
