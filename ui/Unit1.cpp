#include "ui/Unit1.h"

#include "platform/ToneOutput.h"
#include "ui/ArrowKeyNavigation.h"
#include "ui/DesignScale.h"
#include "ui/ErrorBox.h"
#include "ui/KeyedPicture.h"
#include "ui/PushButton.h"
#include "ui/TextColor.h"
#include "ui/ThumbLengthStyle.h"
#include "ui/TrackBar.h"
#include "ui/UpDown.h"
#include "ui/WindowPlacement.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <limits>

namespace quenvo {

namespace {

template<typename Control>
Control *makeControl(QWidget *parent, const char *name, const QRect &design,
                     const DesignScale &scale)
{
    auto *control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(scale(design));
    return control;
}

QFont ownFont(const QFont &windowFont, int designPixels, const DesignScale &scale)
{
    QFont font = windowFont;
    font.setPixelSize(scale(designPixels));
    return font;
}

} // namespace

TForm1::TForm1(ToneOutput &toneOutput, UrlOpener &urlOpener, PeriodicTimer &periodicTimer,
               QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                  | Qt::MSWindowsFixedSizeDialogHint),
      m_engine(toneOutput), m_toneOutput(toneOutput), m_urlOpener(urlOpener)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quenvo2008 第五代"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button)); // button face
    setPalette(palette);
    setFont(windowFont(logicalDpiY()));
    createControls();
    Timer1 = new TickTimer(periodicTimer, this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    bindEvents();
    placeWindow(this, QPoint(276, 191));
}

void TForm1::createControls()
{
    const DesignScale scale = DesignScale::forFont(font());
    setFixedSize(scale(QSize(293, 253)));

    // Creation order is stacking order, later on top. Every label and the picture are created
    // before the controls they overlap, so they lie beneath them.
    Button1 = makeControl<PushButton>(this, "Button1", {8, 216, 60, 24}, scale);
    Button1->setText(QStringLiteral("点燃..."));
    Button2 = makeControl<PushButton>(this, "Button2", {152, 216, 60, 24}, scale);
    Button2->setText(QStringLiteral("帮 助"));
    Button3 = makeControl<PushButton>(this, "Button3", {224, 216, 60, 24}, scale);
    Button3->setText(QStringLiteral("退 出"));
    Button4 = makeControl<PushButton>(this, "Button4", {80, 216, 60, 24}, scale);
    Button4->setText(QStringLiteral("熄灭..."));
    GroupBox1 = makeControl<QGroupBox>(this, "GroupBox1", {8, 8, 277, 193}, scale);

    const auto label = [&](const char *name, const QRect &design, const QString &text) {
        auto *control = makeControl<QLabel>(GroupBox1, name, design, scale);
        control->setText(text);
        control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return control;
    };
    Label2 = label("Label2", {88, 169, 51, 16}, QStringLiteral("熄灭了..."));
    Label2->setFont(ownFont(font(), 11, scale));
    setTextColor(Label2, clRed);
    Label5 = label("Label5", {80, 80, 30, 13}, QStringLiteral("10000"));
    Label5->setFont(ownFont(font(), 11, scale));
    setTextColor(Label5, clBlue);
    Label5->adjustSize();
    Label1 = label("Label1", {16, 48, 65, 13}, QStringLiteral("间隔时间:"));
    Label3 = label("Label3", {128, 48, 41, 13}, QStringLiteral("(毫秒)"));
    Label4 = label("Label4", {16, 80, 65, 13}, QStringLiteral("声波频率:"));
    Label6 = label("Label6", {120, 80, 41, 13}, QStringLiteral("(赫兹)"));
    Label7 = label("Label7", {16, 169, 65, 13}, QStringLiteral("蚊香状态:"));
    Image1 = makeControl<KeyedPicture>(GroupBox1, "Image1", {168, 16, 81, 81}, scale);
    Image1->setPicture(QImage(QStringLiteral(":/quenvo/mosquito.bmp")));
    Label8 = label("Label8", {16, 17, 145, 16}, QStringLiteral("Quenvo－第五代"));
    QFont titleFont = ownFont(font(), 13, scale);
    titleFont.setBold(true);
    Label8->setFont(titleFont);
    setTextColor(Label8, clBlue);

    TrackBar1 = makeControl<TrackBar>(GroupBox1, "TrackBar1", {16, 104, 241, 33}, scale);
    TrackBar1->setRange(1, 600);
    TrackBar1->setValue(200);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(10);
    TrackBar1->setSingleStep(1);
    TrackBar1->setPageStep(2);
    TrackBar1->setCursor(Qt::PointingHandCursor);
    TrackBar1->setStyle(new ThumbLengthStyle(scale(18), TrackBar1));

    UpDown1 = makeControl<UpDown>(GroupBox1, "UpDown1", {108, 44, 18, 19}, scale);
    UpDown1->setRange(10, 5000);
    UpDown1->setIncrement(10);
    UpDown1->setPosition(300);
    Edit1 = makeControl<QLineEdit>(GroupBox1, "Edit1", {72, 44, 36, 21}, scale);
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    Edit1->setText(QStringLiteral("300"));

    RadioButton1 = makeControl<QRadioButton>(GroupBox1, "RadioButton1", {16, 140, 65, 17}, scale);
    RadioButton1->setText(QStringLiteral("锯齿波"));
    RadioButton2 = makeControl<QRadioButton>(GroupBox1, "RadioButton2", {78, 140, 67, 17}, scale);
    RadioButton2->setText(QStringLiteral("正弦波"));
    RadioButton3 = makeControl<QRadioButton>(GroupBox1, "RadioButton3", {144, 140, 49, 17}, scale);
    RadioButton3->setText(QStringLiteral("方波"));
    CheckBox1 = makeControl<QRadioButton>(GroupBox1, "CheckBox1", {200, 140, 65, 17}, scale);
    CheckBox1->setText(QStringLiteral("三角波"));

    // Tab stops: the buttons, the slider, the edit and the checked wave option only; the arrow
    // keys still reach the other options.
    GroupBox1->setFocusPolicy(Qt::NoFocus);
    for (QRadioButton *option : {RadioButton1, RadioButton2, RadioButton3, CheckBox1}) {
        connect(option, &QRadioButton::toggled, option, [option](bool checked) {
            option->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
        });
        option->setFocusPolicy(Qt::ClickFocus);
    }
    RadioButton1->setChecked(true);
    const QWidget *const tabOrder[]
        = {Button4, Button2,      Button3,      Button1,      TrackBar1,
           Edit1,   RadioButton1, RadioButton2, RadioButton3, CheckBox1};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(const_cast<QWidget *>(tabOrder[i - 1]), const_cast<QWidget *>(tabOrder[i]));
    m_arrowKeys = new ArrowKeyNavigation(this);
    for (QWidget *control :
         std::initializer_list<QWidget *> {Button1, Button2, Button3, Button4, RadioButton1,
                                           RadioButton2, RadioButton3, CheckBox1})
        m_arrowKeys->watch(control);
    Button4->setFocus();
}

void TForm1::bindEvents()
{
    const auto guarded = [this](void (TForm1::*handler)()) {
        return [this, handler] { runGuarded([this, handler] { (this->*handler)(); }); };
    };
    connect(Button1, &QPushButton::clicked, this, guarded(&TForm1::Button1Click));
    connect(Button2, &QPushButton::clicked, this, guarded(&TForm1::Button2Click));
    connect(Button3, &QPushButton::clicked, this, guarded(&TForm1::Button3Click));
    connect(Button4, &QPushButton::clicked, this, guarded(&TForm1::Button4Click));
    connect(TrackBar1, &TrackBar::actionTriggered, this, guarded(&TForm1::TrackBar1Change));
    connect(UpDown1, &UpDown::clicked, this, guarded(&TForm1::UpDown1Click));
    connect(&m_toneOutput, &ToneOutput::toneEnded, this, guarded(&TForm1::afterTone));
    Timer1->attach([this](SteadyTime due) {
        if (!runGuarded([this, due] { Timer1Timer(due); }))
            Timer1->finishTick();
    });
}

TForm1::~TForm1()
{
    runGuarded([this] { FormCreate(); });
}

} // namespace quenvo
