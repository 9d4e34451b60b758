#pragma once

#include <QProxyStyle>

namespace quenvo {

// The application's style with a slider thumb of a given length, measured as a track bar's thumb
// length is: across the groove, so the height of a horizontal slider's thumb. Along the groove
// the thumb keeps the style's own size.
class ThumbLengthStyle : public QProxyStyle
{
public:
    ThumbLengthStyle(int thumbLength, QObject *owner);

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;

private:
    int m_thumbLength;
};

} // namespace quenvo
