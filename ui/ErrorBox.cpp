#include "ui/ErrorBox.h"

#include "ui/ErrorMessage.h"

#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quenvo {

namespace {

// A NUL has no glyph of its own; it shows as the replacement character and the rest follows.
QString drawable(QString text)
{
    text.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
    return text;
}

// The text laid out `width` pixels wide (-1: unwrapped): its widest line and its height.
QSize textSize(QTextDocument &text, int width)
{
    text.setTextWidth(width);
    return {static_cast<int>(std::ceil(text.idealWidth())),
            static_cast<int>(std::ceil(text.size().height()))};
}

QMargins frameMargins(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

} // namespace

ErrorBox::ErrorBox(const QString &message, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                  | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QCoreApplication::applicationName());
    setModal(true);

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("errorIcon"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()
                        ->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this)
                        .pixmap(QSize(iconSize, iconSize), devicePixelRatio()));

    // A read-only text view, not a label: a label breaks lines only between words, so a long
    // word would run out of the box.
    m_text = new QTextEdit(this);
    m_text->setObjectName(QStringLiteral("errorText"));
    m_text->setReadOnly(true);
    m_text->setFocusPolicy(Qt::NoFocus); // it would show no focus, and Space there does nothing
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_text->document()->setDocumentMargin(0);
    // On the box's own background, as a label is drawn.
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    palette.setColor(QPalette::Text, palette.color(QPalette::WindowText));
    m_text->setPalette(palette);
    m_text->setPlainText(drawable(message));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setCenterButtons(
        style()->styleHint(QStyle::SH_MessageBox_CenterButtons, nullptr, this));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("errorOk"));
    ok->setDefault(true);
    ok->setFocus();

    auto *layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0, Qt::AlignTop);
    layout->addWidget(m_text, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(buttons, 1, 0, 1, 2);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ErrorBox::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        ensurePolished();
        create(); // where the window system tells the frame in advance, it does so now
        fitToScreen();
    }
    QDialog::setVisible(visible);
}

void ErrorBox::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
    QDialog::showEvent(event); // places the box over its window, inside the screen
}

// The text's lines run up to 500 pixels, as in a message box, or less where the screen is
// narrower. A text that would make the box taller than two thirds of the screen scrolls.
void ErrorBox::fitToScreen()
{
    const QSize room = screen()->availableGeometry().size() - frameAllowance();
    const int tallest = room.height() * 2 / 3;
    const auto boxFor = [this](QSize text) {
        m_text->setFixedSize(text);
        layout()->invalidate();
        return sizeHint();
    };
    const int probeWidth = 1000; // wider than the buttons, so the text decides the box's width
    const int besideText = boxFor({probeWidth, 1}).width() - probeWidth;
    const int scrollBarWidth
        = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_text->verticalScrollBar());
    // Measured on a copy: the view's own document follows the view's size as it pleases.
    const std::unique_ptr<QTextDocument> text(m_text->document()->clone());
    text->setDefaultFont(m_text->font());
    const int wanted = std::min(textSize(*text, -1).width(), 500);

    int width = std::clamp(wanted, 1, std::max(1, room.width() - besideText));
    int height = textSize(*text, width).height();
    const bool scrolls = boxFor({width, height}).height() > tallest;
    if (scrolls) {
        const int narrower
            = std::clamp(wanted, 1, std::max(1, room.width() - besideText - scrollBarWidth));
        if (narrower != width)
            height = textSize(*text, narrower).height();
        width = narrower;
        const int overflow = boxFor({width + scrollBarWidth, height}).height() - tallest;
        boxFor({width + scrollBarWidth, std::max(height - overflow, fontMetrics().lineSpacing())});
    }
    // Decided here: left to itself, the view keeps a scroll bar it once needed.
    m_text->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    layout()->activate();
}

// What the window frame takes of the screen: the frame the window system reports for this box,
// or that of the window the box belongs to, whichever is larger (a frame may be reported only
// once the box is on the screen).
QSize ErrorBox::frameAllowance() const
{
    QMargins margins;
    if (const QWindow *window = windowHandle())
        margins = window->frameMargins();
    if (const QWidget *owner = parentWidget(); owner && owner->window()->isVisible()) {
        const QMargins owners = frameMargins(owner->window());
        margins = {std::max(margins.left(), owners.left()), std::max(margins.top(), owners.top()),
                   std::max(margins.right(), owners.right()),
                   std::max(margins.bottom(), owners.bottom())};
    }
    return {margins.left() + margins.right(), margins.top() + margins.bottom()};
}

void showErrorBox(const QString &message)
{
    ErrorBox box(withFullStop(message), QApplication::activeWindow());
    box.exec();
}

} // namespace quenvo
