#pragma once

#include <QWidget>

class QToolButton;

namespace quenvo {

// A standalone pair of up/down arrows holding a position that moves in steps between two limits.
// Holding an arrow repeats the step at the keyboard's repeat rate, without acceleration.
class UpDown : public QWidget
{
    Q_OBJECT

public:
    enum class Button { Up, Down };

    explicit UpDown(QWidget *parent = nullptr);

    void setRange(int minimum, int maximum);
    void setIncrement(int increment) { m_increment = increment; }
    void setPosition(int position);
    int position() const { return m_position; }
    // What a screen reader calls each arrow; the arrows show no text.
    void setArrowNames(const QString &up, const QString &down);

signals:
    // After an arrow moved the position; an arrow at its limit changes nothing and says nothing.
    void clicked(quenvo::UpDown::Button button);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void step(Button button);

    QToolButton *m_up;
    QToolButton *m_down;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_increment = 1;
    int m_position = 0;
};

} // namespace quenvo
