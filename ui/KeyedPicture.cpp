/*
 * The bottom-left pixel's colour becomes a mask, so pixels of that colour go undrawn. The pixmap
 * is painted unscaled at the origin.
 */
#include "ui/KeyedPicture.h"

#include <QBitmap>
#include <QPainter>

namespace quenvo {

void KeyedPicture::setPicture(const QImage &picture)
{
    m_picture = QPixmap::fromImage(picture);
    // A null image has no bottom-left pixel, so it gets no mask.
    if (!picture.isNull()) {
        const QColor key = picture.pixelColor(0, picture.height() - 1);
        m_picture.setMask(
            QBitmap::fromImage(picture.createMaskFromColor(key.rgb(), Qt::MaskInColor)));
    }
    update();
}

void KeyedPicture::paintEvent(QPaintEvent *)
{
    QPainter(this).drawPixmap(0, 0, m_picture);
}

} // namespace quenvo
