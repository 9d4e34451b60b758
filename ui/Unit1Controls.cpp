/*
 * Builds the Form1 window's controls from the design rows, scaled to the window's font, and sets
 * their ranges, focus, tab order and screen-reader names. The helpers create each widget as a
 * child of its parent, name it after its design row and place it at the scaled geometry.
 * kWaveOptions ties each wave option's member to its design row, so one loop creates, stores and
 * wires all four options. Screen-reader names are given last, once every control exists.
 */
#include "tone/WaveChoice.h"
#include "ui/ArrowKeyNavigation.h"
#include "ui/BlinkingLabel.h"
#include "ui/DesignScale.h"
#include "ui/KeyedPicture.h"
#include "ui/PushButton.h"
#include "ui/TextColor.h"
#include "ui/ThumbLengthStyle.h"
#include "ui/TrackBar.h"
#include "ui/Unit1.h"
#include "ui/UpDown.h"
#include "ui/WindowDesign.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <limits>

namespace quenvo {

namespace {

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

// A template, so the status can be a BlinkingLabel with the same alignment and text.
template<typename Label = QLabel>
Label *makeLabel(QWidget *parent, const design::Control &design, const DesignScale &scale)
{
    auto *label = makeTextControl<Label>(parent, design, scale);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QFont ownFont(const QFont &windowFont, int designPixels, const DesignScale &scale)
{
    QFont font = windowFont;
    font.setPixelSize(scale(designPixels));
    return font;
}

} // namespace

// Member pointers let the creation loop store each new option into its own field.
const std::array<TForm1::WaveOptionRow, 4> TForm1::kWaveOptions {{
    {&TForm1::RadioButton1, &design::RadioButton1, Wave::Sawtooth},
    {&TForm1::RadioButton2, &design::RadioButton2, Wave::Sine},
    {&TForm1::RadioButton3, &design::RadioButton3, Wave::Square},
    {&TForm1::CheckBox1, &design::CheckBox1, Wave::Triangle},
}};

void TForm1::createControls()
{
    const DesignScale scale = DesignScale::forFont(font());
    setFixedSize(scale(design::kClientSize));

    // Creation order is stacking order, later on top. Every label and the picture are created
    // before the controls they overlap, so they lie beneath them.
    Button1 = makeTextControl<PushButton>(this, design::Button1, scale);
    Button2 = makeTextControl<PushButton>(this, design::Button2, scale);
    Button3 = makeTextControl<PushButton>(this, design::Button3, scale);
    Button4 = makeTextControl<PushButton>(this, design::Button4, scale);
    GroupBox1 = makeControl<QGroupBox>(this, design::GroupBox1, scale);

    Label2 = makeLabel<BlinkingLabel>(GroupBox1, design::Label2, scale);
    Label2->setFont(ownFont(font(), 11, scale));
    setTextColor(Label2, clRed);
    Label5 = makeLabel(GroupBox1, design::Label5, scale);
    Label5->setFont(ownFont(font(), 11, scale));
    setTextColor(Label5, clBlue);
    // Fits the read-out to its text in the font just set.
    Label5->adjustSize();
    Label1 = makeLabel(GroupBox1, design::Label1, scale);
    Label3 = makeLabel(GroupBox1, design::Label3, scale);
    Label4 = makeLabel(GroupBox1, design::Label4, scale);
    Label6 = makeLabel(GroupBox1, design::Label6, scale);
    Label7 = makeLabel(GroupBox1, design::Label7, scale);
    Image1 = makeControl<KeyedPicture>(GroupBox1, design::Image1, scale);
    Image1->setPicture(QImage(QStringLiteral(":/quenvo/mosquito.bmp")));
    Label8 = makeLabel(GroupBox1, design::Label8, scale);
    QFont titleFont = ownFont(font(), 13, scale);
    titleFont.setBold(true);
    Label8->setFont(titleFont);
    setTextColor(Label8, clBlue);

    TrackBar1 = makeControl<TrackBar>(GroupBox1, design::TrackBar1, scale);
    // With a range of 1 to 600 and a tick every 10, there are 60 tick gaps. A single step moves 1
    // position and a page step moves 2.
    TrackBar1->setRange(1, 600);
    TrackBar1->setValue(200);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(10);
    TrackBar1->setSingleStep(1);
    TrackBar1->setPageStep(2);
    TrackBar1->setCursor(Qt::PointingHandCursor);
    // The slider owns this style, which makes the thumb 18 design pixels long across the groove.
    TrackBar1->setStyle(new ThumbLengthStyle(scale(18), TrackBar1));
    // The Hz of one position, so a screen reader hears the position in Hz as the read-out shows
    // it.
    TrackBar1->setSpokenScale(shownFrequencyHz(1));

    UpDown1 = makeControl<UpDown>(GroupBox1, design::UpDown1, scale);
    // The range is set before the position, so 300 is clamped against 10 to 5000.
    UpDown1->setRange(10, 5000);
    UpDown1->setIncrement(10);
    UpDown1->setPosition(300);
    Edit1 = makeControl<QLineEdit>(GroupBox1, design::Edit1, scale);
    // Lifts QLineEdit's default limit of 32767 characters.
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    Edit1->setText(QString::fromUtf8(design::Edit1.text));

    // Of the wave options only the checked one is a tab stop; the arrow keys reach the others.
    auto *arrowKeys = new ArrowKeyNavigation(this);
    for (QWidget *button : {Button1, Button2, Button3, Button4})
        arrowKeys->watch(button);
    // The options are created after the slider and the edit, so they stack above them. Each starts
    // with click focus, which keeps it out of the tab chain.
    for (const WaveOptionRow &row : kWaveOptions) {
        auto *option = makeTextControl<QRadioButton>(GroupBox1, *row.design, scale);
        option->setFocusPolicy(Qt::ClickFocus);
        connect(option, &QRadioButton::toggled, option, [option](bool checked) {
            option->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
        });
        arrowKeys->watch(option);
        this->*row.control = option;
    }
    // Checked after the toggled handlers are connected, so RadioButton1 becomes the tab stop.
    RadioButton1->setChecked(true);
    GroupBox1->setFocusPolicy(Qt::NoFocus);

    // Tab stops: the buttons, the slider, the edit and the checked wave option only.
    QWidget *previous = nullptr;
    // Chains each control after the previous one. The first control is only remembered.
    const auto follow = [&previous](QWidget *control) {
        if (previous)
            setTabOrder(previous, control);
        previous = control;
    };
    for (const design::Control *stop : design::kTabOrder)
        follow(findChild<QWidget *>(QString::fromLatin1(stop->name)));
    // The four options follow the design stops in design order. Tab stops only at the one with
    // strong focus, the checked option.
    for (const WaveOptionRow &row : kWaveOptions)
        follow(this->*row.control);
    // The extinguish button starts with the focus.
    Button4->setFocus();
    nameForScreenReaders();
}

// Screen readers name each field by its caption and describe it by its unit. The captions
// carry no accelerator, so being a buddy changes nothing on screen or on the keyboard.
void TForm1::nameForScreenReaders()
{
    // Buddies lend a field its caption as its accessible name.
    Label1->setBuddy(Edit1);
    Edit1->setAccessibleDescription(Label3->text());
    Label4->setBuddy(TrackBar1);
    TrackBar1->setAccessibleDescription(Label6->text());
    Label7->setBuddy(Label2);
    Image1->setAccessibleName(QStringLiteral("蚊子"));
    UpDown1->setAccessibleName(QStringLiteral("调整间隔时间"));
    // Names given in the order up, then down.
    UpDown1->setArrowNames(QStringLiteral("增加 10 毫秒"), QStringLiteral("减少 10 毫秒"));
}

} // namespace quenvo
