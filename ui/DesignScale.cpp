#include "ui/DesignScale.h"

#include <QFontMetrics>
#include <QStringList>

#include <cmath>

namespace quenvo {

DesignScale DesignScale::forFont(const QFont &font)
{
    return DesignScale(QFontMetrics(font).height());
}

int DesignScale::operator()(int designValue) const
{
    return static_cast<int>(
        std::lround(static_cast<double>(designValue) * m_textHeight / kDesignTextHeight));
}

QRect DesignScale::operator()(const QRect &design) const
{
    const int left = (*this)(design.x());
    const int top = (*this)(design.y());
    return {left, top, (*this)(design.x() + design.width()) - left,
            (*this)(design.y() + design.height()) - top};
}

QSize DesignScale::operator()(const QSize &design) const
{
    return {(*this)(design.width()), (*this)(design.height())};
}

QFont windowFont(int logicalDpi)
{
    QFont font;
    // The design's own face first; where it is missing or has no Chinese, faces that have both
    // Latin and Chinese letters of a similar weight.
    font.setFamilies(QStringList()
                     << QStringLiteral("MS Sans Serif") << QStringLiteral("WenQuanYi Micro Hei")
                     << QStringLiteral("Noto Sans CJK SC")
                     << QStringLiteral("Droid Sans Fallback"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(static_cast<int>(std::lround(11.0 * logicalDpi / 96.0)));
    return font;
}

} // namespace quenvo
