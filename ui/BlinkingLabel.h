#pragma once

#include <QLabel>

namespace quenvo {

// A label that blinks by blanking out: while blanked out it draws nothing, so what lies beneath
// shows as if it were hidden, yet it stays in place with its text. Screen readers keep reading
// that text and are not told of every blink, as they are of a label shown and hidden.
class BlinkingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit BlinkingLabel(QWidget *parent = nullptr) : QLabel(parent) { }

    void setBlankedOut(bool blankedOut);
    bool isBlankedOut() const { return m_blankedOut; }

signals:
    void blankedOutChanged(bool blankedOut);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_blankedOut = false;
};

} // namespace quenvo
