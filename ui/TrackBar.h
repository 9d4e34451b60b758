#pragma once

#include <QSlider>

namespace quenvo {

// A horizontal slider whose keys run as on a track bar: Left, Up and Page Up move towards the
// minimum, Right, Down and Page Down towards the maximum.
class TrackBar : public QSlider
{
    Q_OBJECT

public:
    explicit TrackBar(QWidget *parent = nullptr) : QSlider(Qt::Horizontal, parent) { }

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace quenvo
