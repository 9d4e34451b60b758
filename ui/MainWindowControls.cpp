/*
 * Builds the window's controls from the design rows, scaled to the window's font, and sets their
 * fonts, colours, ranges, focus and tab order. The helpers create each widget as a child of its
 * parent, name it after its design row and place it at the scaled geometry. Those object names are
 * what the tab-order loop later finds the controls by. createControls reads the window's font, so
 * it runs after that font is set.
 */
#include "ui/ArrowKeyNavigation.h"
#include "ui/DesignScale.h"
#include "ui/KeyedPicture.h"
#include "ui/MainWindow.h"
#include "ui/PushButton.h"
#include "ui/TextColor.h"
#include "ui/ThumbLengthStyle.h"
#include "ui/TrackBar.h"
#include "ui/UpDown.h"
#include "ui/WindowDesign.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <limits>

namespace quenvo {

namespace {

// The parent takes ownership at creation. The object name comes from the design row.
template<typename Widget>
Widget *makeControl(QWidget *parent, const design::Control &design, const DesignScale &scale)
{
    auto *control = new Widget(parent);
    control->setObjectName(QString::fromLatin1(design.name));
    control->setGeometry(scale(design.geometry));
    return control;
}

template<typename Widget>
Widget *makeTextControl(QWidget *parent, const design::Control &design, const DesignScale &scale)
{
    auto *control = makeControl<Widget>(parent, design, scale);
    control->setText(QString::fromUtf8(design.text));
    return control;
}

QLabel *makeLabel(QWidget *parent, const design::Control &design, const DesignScale &scale)
{
    auto *label = makeTextControl<QLabel>(parent, design, scale);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Copies the window font and replaces only its size, so the family stays and the size scales with
// the rest of the design.
QFont ownFont(const QFont &windowFont, int designPixels, const DesignScale &scale)
{
    QFont font = windowFont;
    font.setPixelSize(scale(designPixels));
    return font;
}

} // namespace

void MainWindow::createControls()
{
    // Every size and position below comes from this one scale, derived from the window font.
    const DesignScale scale = DesignScale::forFont(font());
    setFixedSize(scale(design::kClientSize));

    // Creation order is stacking order, later on top. Every label and the picture are created
    // before the controls they overlap, so they lie beneath them.
    m_lightButton = makeTextControl<PushButton>(this, design::lightButton, scale);
    m_helpButton = makeTextControl<PushButton>(this, design::helpButton, scale);
    m_exitButton = makeTextControl<PushButton>(this, design::exitButton, scale);
    m_extinguishButton = makeTextControl<PushButton>(this, design::extinguishButton, scale);
    m_settingsBox = makeControl<QGroupBox>(this, design::settingsBox, scale);

    m_statusLabel = makeLabel(m_settingsBox, design::statusLabel, scale);
    // The font is set before adjustSize below, since the read-out is measured in it.
    m_statusLabel->setFont(ownFont(font(), 11, scale));
    setTextColor(m_statusLabel, clRed);
    m_frequencyReadout = makeLabel(m_settingsBox, design::frequencyReadout, scale);
    m_frequencyReadout->setFont(ownFont(font(), 11, scale));
    setTextColor(m_frequencyReadout, clBlue);
    m_frequencyReadout->adjustSize();
    // Captions and units are never referred to again, so they are not kept.
    for (const design::Control *caption :
         {&design::intervalCaption, &design::intervalUnit, &design::frequencyCaption,
          &design::frequencyUnit, &design::statusCaption})
        makeLabel(m_settingsBox, *caption, scale);
    auto *picture = makeControl<KeyedPicture>(m_settingsBox, design::picture, scale);
    picture->setPicture(QImage(QStringLiteral(":/quenvo/mosquito.bmp")));
    QLabel *title = makeLabel(m_settingsBox, design::titleLabel, scale);
    QFont titleFont = ownFont(font(), 13, scale);
    titleFont.setBold(true);
    title->setFont(titleFont);
    setTextColor(title, clBlue);

    m_frequencySlider = makeControl<TrackBar>(m_settingsBox, design::frequencySlider, scale);
    // With a range of 1 to 600 and a tick every 10, there are 60 tick gaps. A single step moves 1
    // position and a page step moves 2.
    m_frequencySlider->setRange(1, 600);
    m_frequencySlider->setValue(200);
    m_frequencySlider->setTickPosition(QSlider::TicksBelow);
    m_frequencySlider->setTickInterval(10);
    m_frequencySlider->setSingleStep(1);
    m_frequencySlider->setPageStep(2);
    m_frequencySlider->setCursor(Qt::PointingHandCursor);
    // The slider owns this style, which makes the thumb 18 design pixels long across the groove.
    m_frequencySlider->setStyle(new ThumbLengthStyle(scale(18), m_frequencySlider));

    m_intervalArrows = makeControl<UpDown>(m_settingsBox, design::intervalArrows, scale);
    // The range is set before the position, so 300 is clamped against 10 to 5000 and not against
    // the control's earlier range.
    m_intervalArrows->setRange(10, 5000);
    m_intervalArrows->setIncrement(10);
    m_intervalArrows->setPosition(300);
    m_intervalEdit = makeControl<QLineEdit>(m_settingsBox, design::intervalEdit, scale);
    // Lifts QLineEdit's default limit of 32767 characters.
    m_intervalEdit->setMaxLength(std::numeric_limits<int>::max());
    m_intervalEdit->setText(QString::fromUtf8(design::intervalEdit.text));

    m_sawtoothOption = makeTextControl<QRadioButton>(m_settingsBox, design::sawtoothOption, scale);
    m_sineOption = makeTextControl<QRadioButton>(m_settingsBox, design::sineOption, scale);
    m_squareOption = makeTextControl<QRadioButton>(m_settingsBox, design::squareOption, scale);
    m_triangleOption = makeTextControl<QRadioButton>(m_settingsBox, design::triangleOption, scale);

    // Tab stops: the buttons, the slider, the edit and the checked wave option only; the arrow
    // keys still reach the other options.
    m_settingsBox->setFocusPolicy(Qt::NoFocus);
    // Click focus keeps an option out of the tab chain. The toggled handler gives the checked
    // option strong focus and takes it back when the option is unchecked.
    for (QRadioButton *option :
         {m_sawtoothOption, m_sineOption, m_squareOption, m_triangleOption}) {
        connect(option, &QRadioButton::toggled, option, [option](bool checked) {
            option->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
        });
        option->setFocusPolicy(Qt::ClickFocus);
    }
    // Checked only after the handlers are connected, so the toggle gives sawtooth its tab stop.
    m_sawtoothOption->setChecked(true);
    QWidget *previous = nullptr;
    // Links each design tab stop after the one before it. The first stop is only remembered.
    for (const design::Control *stop : design::kTabOrder) {
        auto *control = findChild<QWidget *>(QString::fromLatin1(stop->name));
        if (previous)
            setTabOrder(previous, control);
        previous = control;
    }
    // The navigator is a child of the window and watches the four buttons and the four wave
    // options.
    auto *arrowKeys = new ArrowKeyNavigation(this);
    for (QWidget *control : std::initializer_list<QWidget *> {
             m_lightButton, m_helpButton, m_exitButton, m_extinguishButton, m_sawtoothOption,
             m_sineOption, m_squareOption, m_triangleOption})
        arrowKeys->watch(control);
    m_extinguishButton->setFocus();
}

} // namespace quenvo
