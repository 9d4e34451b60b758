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

    // What a position is worth where the slider's value is shown, and so spoken: a screen
    // reader hears the position times this.
    void setSpokenScale(int unitsPerPosition) { m_spokenScale = unitsPerPosition; }
    int spokenScale() const { return m_spokenScale; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_spokenScale = 1;
};

} // namespace quenvo
