#pragma once

#include <QProxyStyle>

class QStyleOptionSlider;

namespace quenvo {

// The application's style with a slider thumb of a given length, measured as a track bar's thumb
// length is: across the groove, so the height of a horizontal slider's thumb. Along the groove
// the thumb keeps the style's own size. The thumb is drawn as long as it measures, though styles
// draw theirs inside a margin of the space they are given.
class ThumbLengthStyle : public QProxyStyle
{
public:
    ThumbLengthStyle(int thumbLength, QObject *owner);

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                         SubControl subControl, const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget = nullptr) const override;

private:
    QMargins undrawnMargins(const QStyleOptionSlider &thumb, const QWidget *widget) const;

    int m_thumbLength;
    // While the thumb is drawn: the room added around it, so that the style's margin falls
    // outside the thumb's length.
    mutable QMargins m_drawingMargins;
};

} // namespace quenvo
