#pragma once

#include <QEvent>
#include <QWidget>

namespace quenvo::testing {

// Counts the status label's blinks: the times it was shown or hidden, as isHidden() tells
// (showing the window shows the label as well, which is no blink). Each is the window handling
// the coil's report of a tone's end, so they go on only while its event loop does.
class BlinkCounter : public QObject
{
public:
    explicit BlinkCounter(QWidget &label) : m_label(label), m_hidden(label.isHidden())
    {
        label.installEventFilter(this);
    }

    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
            && m_label.isHidden() != m_hidden) {
            m_hidden = m_label.isHidden();
            ++m_count;
        }
        return false;
    }

private:
    QWidget &m_label;
    bool m_hidden;
    int m_count = 0;
};

} // namespace quenvo::testing
