#include "ui/Unit1.h"

#include "tone/IntegerText.h"
#include "tone/UrlOpener.h"
#include "tone/WaveChoice.h"
#include "ui/Accessibility.h"
#include "ui/BlinkingLabel.h"
#include "ui/DesignScale.h"
#include "ui/ErrorBox.h"
#include "ui/HomePageAddress.h"
#include "ui/PushButton.h"
#include "ui/TextColor.h"
#include "ui/TrackBar.h"
#include "ui/UpDown.h"
#include "ui/WindowDesign.h"
#include "ui/WindowPlacement.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QUrl>

#include <algorithm>

namespace quenvo {

namespace {

void showStatus(QLabel *label, const QString &text, const QColor &color)
{
    label->setText(text);
    setTextColor(label, color);
}

// Runs a handler so that nothing it throws reaches the event loop: the error box shows it.
template<typename Handler> auto guarded(TForm1 *window, Handler handler)
{
    return [window, handler] { runGuarded([window, handler] { (window->*handler)(); }); };
}

} // namespace

TForm1::TForm1(ToneSink &sink, const Clock &clock, Alarm &alarm, SuspendBlocker &suspendBlocker,
               UrlOpener &urlOpener, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                  | Qt::MSWindowsFixedSizeDialogHint),
      Timer1(sink, clock, alarm, suspendBlocker), m_urlOpener(urlOpener)
{
    installAccessibleControls();
    setObjectName(QString::fromLatin1(design::kWindowName));
    setWindowTitle(QString::fromUtf8(design::kWindowTitle));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button)); // button face
    setPalette(palette);
    setFont(windowFont(logicalDpiY()));
    createControls();
    bindControls();
    placeWindow(this, design::kWindowPosition);
}

TForm1::~TForm1()
{
    hide();
    FormCreate();
}

void TForm1::bindControls()
{
    connect(Button1, &QPushButton::clicked, this, guarded(this, &TForm1::Button1Click));
    connect(Button2, &QPushButton::clicked, this, guarded(this, &TForm1::Button2Click));
    connect(Button3, &QPushButton::clicked, this, guarded(this, &TForm1::Button3Click));
    connect(Button4, &QPushButton::clicked, this, guarded(this, &TForm1::Button4Click));
    connect(TrackBar1, &TrackBar::actionTriggered, this, guarded(this, &TForm1::TrackBar1Change));
    connect(UpDown1, &UpDown::clicked, this, guarded(this, &TForm1::UpDown1Click));
    connect(&Timer1, &Coil::toneEnded, this, guarded(this, &TForm1::Timer1Timer));
}

// The interval text is read first, so a text that is not a number changes nothing at all rather
// than leaving the coil sounding at its old interval.
void TForm1::Button1Click()
{
    const std::int32_t intervalMs = integerFromText(Edit1->text());
    // As designed, the last option is tested first, then the others in order, each checked one
    // overwriting the wave taken so far; exactly one is checked.
    Wave wave = kWaveOptions.front().wave;
    const auto take = [this, &wave](const WaveOptionRow &option) {
        if ((this->*option.control)->isChecked())
            wave = option.wave;
    };
    take(kWaveOptions.back());
    std::for_each(kWaveOptions.begin(), kWaveOptions.end() - 1, take);
    Timer1.light({static_cast<std::uint32_t>(intervalMs), toneLengthMs(wave),
                  baseFrequencyHz(TrackBar1->sliderPosition())});
    showStatus(Label2, QStringLiteral("点燃了..."), clBlue);
}

void TForm1::Button2Click()
{
    FormCreate();
}

void TForm1::Button3Click()
{
    close();
}

void TForm1::Button4Click()
{
    Timer1.extinguish();
    showStatus(Label2, QStringLiteral("熄灭了..."), clRed);
}

void TForm1::FormCreate()
{
    OpenHomePage();
}

// The read-out shows position x 50 Hz; the tones take position x 65 Hz, on lighting.
void TForm1::TrackBar1Change()
{
    Label5->setText(QString::number(shownFrequencyHz(TrackBar1->sliderPosition())));
    Label5->adjustSize();
}

void TForm1::UpDown1Click()
{
    Edit1->setText(QString::number(static_cast<std::int16_t>(UpDown1->position())));
}

// Once for each tone heard, after it has ended.
void TForm1::Timer1Timer()
{
    Label2->setBlankedOut(!Label2->isBlankedOut());
}

void TForm1::OpenHomePage()
{
    m_urlOpener.open(QUrl(QString::fromLatin1(HomePageAddress)));
}

} // namespace quenvo
