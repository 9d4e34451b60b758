#pragma once

#include <QPixmap>
#include <QWidget>

namespace quenvo {

// A picture drawn at the top-left corner, unscaled and cut at the widget's edges. Pixels of
// exactly the colour of its bottom-left pixel are not drawn, so the parent shows through.
class KeyedPicture : public QWidget
{
    Q_OBJECT

public:
    explicit KeyedPicture(QWidget *parent = nullptr) : QWidget(parent) { }

    void setPicture(const QImage &picture);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
};

} // namespace quenvo
