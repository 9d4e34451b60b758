/*
 * Gives a slider's thumb a fixed length across the groove and draws it at that full length.
 * pixelMetric supplies the length. drawComplexControl draws the slider without its thumb, then
 * measures how far inside its space the base style paints a thumb. It then redraws the thumb with
 * subControlRect enlarged by that margin. m_drawingMargins carries the margin only during the
 * thumb's pass.
 */
#include "ui/ThumbLengthStyle.h"

#include <QImage>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyleOptionSlider>

namespace quenvo {

ThumbLengthStyle::ThumbLengthStyle(int thumbLength, QObject *owner) : m_thumbLength(thumbLength)
{
    // The owner deletes the style along with itself.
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

QRect ThumbLengthStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                                       SubControl subControl, const QWidget *widget) const
{
    const QRect rect = QProxyStyle::subControlRect(control, option, subControl, widget);
    // Outside the thumb's pass the margins are zero, so hit-testing and layout see the style's own
    // rectangle.
    if (control == CC_Slider && subControl == SC_SliderHandle)
        return rect.marginsAdded(m_drawingMargins);
    return rect;
}

void ThumbLengthStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                          QPainter *painter, const QWidget *widget) const
{
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_Slider || !slider || !(slider->subControls & SC_SliderHandle)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The groove and ticks are drawn first, with no margins, so they keep their places.
    QStyleOptionSlider rest = *slider;
    rest.subControls &= ~SC_SliderHandle;
    QProxyStyle::drawComplexControl(control, &rest, painter, widget);

    QStyleOptionSlider thumb = *slider;
    thumb.subControls = SC_SliderHandle;
    // The margins are measured while still zero, and are restored when the scope ends.
    const QScopedValueRollback grown(m_drawingMargins, undrawnMargins(thumb, widget));
    QProxyStyle::drawComplexControl(control, &thumb, painter, widget);
}

// How far inside its space, across the groove, the style draws the thumb.
QMargins ThumbLengthStyle::undrawnMargins(const QStyleOptionSlider &thumb,
                                          const QWidget *widget) const
{
    const QRect space = subControlRect(CC_Slider, &thumb, SC_SliderHandle, widget);
    // A transparent image reaching the space's corner, so only the style's own painting has alpha.
    QImage image(space.bottomRight().x() + 1, space.bottomRight().y() + 1,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QProxyStyle::drawComplexControl(CC_Slider, &thumb, &painter, widget);
    painter.end();

    QRect drawn;
    for (int y = space.top(); y <= space.bottom(); ++y) {
        for (int x = space.left(); x <= space.right(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                drawn |= QRect(x, y, 1, 1);
        }
    }
    if (drawn.isEmpty())
        return {};
    // Example: if the space spans rows 0 to 17 and the paint spans rows 2 to 15, the margins are 2
    // above and 2 below.
    if (thumb.orientation == Qt::Horizontal)
        return {0, drawn.top() - space.top(), 0, space.bottom() - drawn.bottom()};
    return {drawn.left() - space.left(), 0, space.right() - drawn.right(), 0};
}

} // namespace quenvo
