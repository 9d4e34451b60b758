#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace quenvo {

// The window is designed for a font whose text "0" stands 13 pixels high. With another font,
// every edge, the client area and the fonts of their own scale by that font's height / 13,
// rounded to the nearest pixel; widths and heights are differences of scaled edges.
//
// Screen density is Qt's business: sizes here are device-independent pixels, which Qt maps to
// the screen's, so a 192-dpi screen doubles the window once, not twice.
class DesignScale
{
public:
    static constexpr int kDesignTextHeight = 13;

    explicit DesignScale(int textHeight = kDesignTextHeight) : m_textHeight(textHeight) { }
    static DesignScale forFont(const QFont &font);

    int textHeight() const { return m_textHeight; }
    int operator()(int designValue) const;
    QRect operator()(const QRect &design) const;
    QSize operator()(const QSize &design) const;

private:
    int m_textHeight;
};

// The window's font: 11 pixels at 96 dots per inch, from the first family that has the Chinese
// texts. Under Qt's own scaling the logical density stays 96; only a screen that reports more
// without Qt scaling it makes the font, and with it the window, larger.
QFont windowFont(int logicalDpi);

} // namespace quenvo
