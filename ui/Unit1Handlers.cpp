#include "ui/Unit1.h"

#include "platform/ToneOutput.h"
#include "platform/UrlOpener.h"
#include "tone/IntegerText.h"
#include "tone/WaveChoice.h"
#include "ui/HomePageAddress.h"
#include "ui/TextColor.h"
#include "ui/TrackBar.h"
#include "ui/UpDown.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QUrl>

namespace quenvo {

namespace {

void showStatus(QLabel *label, const QString &text, const QColor &color)
{
    label->setText(text);
    setTextColor(label, color);
}

} // namespace

// Lights the coil. The interval text is read first, so a text that is not a number changes
// nothing at all rather than leaving the coil sounding at its old interval.
void TForm1::Button1Click()
{
    const std::int32_t intervalMs = integerFromText(Edit1->text());
    Timer1->setEnabled(true);
    const std::pair<QRadioButton *, Wave> options[] = {
        {CheckBox1, Wave::Triangle},
        {RadioButton1, Wave::Sawtooth},
        {RadioButton2, Wave::Sine},
        {RadioButton3, Wave::Square},
    };
    for (const auto &[option, wave] : options) {
        if (option->isChecked())
            m_engine.ToneLength = toneLengthMs(wave);
    }
    Timer1->setInterval(static_cast<std::uint32_t>(intervalMs));
    showStatus(Label2, QStringLiteral("点燃了..."), clBlue);
    m_engine.BaseFrequency = baseFrequencyHz(TrackBar1->sliderPosition());
}

void TForm1::Timer1Timer(SteadyTime due)
{
    m_engine.SoundNextTone(due);
}

// The rest of a tick, once its tone has ended: the status blinks.
void TForm1::afterTone()
{
    Label2->setVisible(Label2->isHidden());
    Timer1->finishTick();
}

void TForm1::Button4Click()
{
    Timer1->setEnabled(false);
    m_toneOutput.release();
    showStatus(Label2, QStringLiteral("熄灭了..."), clRed);
}

void TForm1::Button3Click()
{
    close();
}

void TForm1::Button2Click()
{
    FormCreate();
}

void TForm1::FormCreate()
{
    OpenHomePage();
}

void TForm1::TrackBar1Change()
{
    Label5->setText(QString::number(shownFrequencyHz(TrackBar1->sliderPosition())));
    Label5->adjustSize();
}

void TForm1::UpDown1Click()
{
    Edit1->setText(QString::number(static_cast<std::int16_t>(UpDown1->position())));
}

void TForm1::OpenHomePage()
{
    m_urlOpener.open(QUrl(QString::fromLatin1(HomePageAddress)));
}

} // namespace quenvo
