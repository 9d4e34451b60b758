#pragma once

#include <QProxyStyle>

namespace quenvo {

// The application's style with a slider thumb of a given length along the groove.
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
