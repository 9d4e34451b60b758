/*
 * Two arrow tool buttons step a bounded integer position by a set increment and emit clicked with
 * the arrow that moved it. Each setter and each step keeps the position within the range.
 */
#include "ui/UpDown.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QToolButton>

#include <algorithm>

namespace quenvo {

namespace {

QToolButton *arrowButton(Qt::ArrowType arrow, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    // At least 1 avoids division by zero. At 30 repeats per second, the interval is 33 ms.
    const int ratePerSecond = std::max(QGuiApplication::styleHints()->keyboardAutoRepeatRate(), 1);
    button->setAutoRepeatInterval(1000 / ratePerSecond);
    return button;
}

} // namespace

UpDown::UpDown(QWidget *parent)
    : QWidget(parent), m_up(arrowButton(Qt::UpArrow, this)),
      m_down(arrowButton(Qt::DownArrow, this))
{
    setFocusPolicy(Qt::NoFocus);
    connect(m_up, &QToolButton::clicked, this, [this] { step(Button::Up); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(Button::Down); });
}

void UpDown::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    m_position = std::clamp(m_position, minimum, maximum);
}

void UpDown::setPosition(int position)
{
    m_position = std::clamp(position, m_minimum, m_maximum);
}

void UpDown::setArrowNames(const QString &up, const QString &down)
{
    m_up->setAccessibleName(up);
    m_down->setAccessibleName(down);
}

void UpDown::resizeEvent(QResizeEvent *)
{
    // The upper arrow takes the odd pixel: a height of 21 splits into 11 and 10.
    const int upHeight = (height() + 1) / 2;
    m_up->setGeometry(0, 0, width(), upHeight);
    m_down->setGeometry(0, upHeight, width(), height() - upHeight);
}

void UpDown::step(Button button)
{
    const int delta = button == Button::Up ? m_increment : -m_increment;
    const int position = std::clamp(m_position + delta, m_minimum, m_maximum);
    // At a limit nothing is emitted: 5000 plus 10 clamps back to 5000.
    if (position == m_position)
        return;
    m_position = position;
    emit clicked(button);
}

} // namespace quenvo
