#include "ui/MainWindow.h"

#include "tone/Coil.h"
#include "tone/IntegerText.h"
#include "tone/UrlOpener.h"
#include "tone/WaveChoice.h"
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

namespace quenvo {

namespace {

void showStatus(QLabel *label, const QString &text, const QColor &color)
{
    label->setText(text);
    setTextColor(label, color);
}

// Runs an action so that nothing it throws reaches the event loop: the error box shows it.
template<typename Action> auto guarded(MainWindow *window, Action action)
{
    return [window, action] { runGuarded([window, action] { (window->*action)(); }); };
}

} // namespace

MainWindow::MainWindow(Coil &coil, UrlOpener &urlOpener, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                  | Qt::MSWindowsFixedSizeDialogHint),
      m_coil(coil), m_urlOpener(urlOpener)
{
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

void MainWindow::bindControls()
{
    connect(m_lightButton, &QPushButton::clicked, this, guarded(this, &MainWindow::light));
    connect(m_extinguishButton, &QPushButton::clicked, this,
            guarded(this, &MainWindow::extinguish));
    connect(m_helpButton, &QPushButton::clicked, this, guarded(this, &MainWindow::openHomePage));
    connect(m_exitButton, &QPushButton::clicked, this, &QWidget::close);
    connect(m_frequencySlider, &TrackBar::actionTriggered, this,
            guarded(this, &MainWindow::showFrequency));
    connect(m_intervalArrows, &UpDown::clicked, this, guarded(this, &MainWindow::showInterval));
    connect(&m_coil, &Coil::toneEnded, this, &MainWindow::blink);
}

// The interval text is read first, so a text that is not a number changes nothing at all rather
// than leaving the coil sounding at its old interval.
void MainWindow::light()
{
    const std::int32_t intervalMs = integerFromText(m_intervalEdit->text());
    const std::pair<QRadioButton *, Wave> options[] = {
        {m_sawtoothOption, Wave::Sawtooth},
        {m_sineOption, Wave::Sine},
        {m_squareOption, Wave::Square},
        {m_triangleOption, Wave::Triangle},
    };
    Wave wave = Wave::Sawtooth;
    for (const auto &[option, optionWave] : options) {
        if (option->isChecked())
            wave = optionWave;
    }
    m_coil.light({static_cast<std::uint32_t>(intervalMs), toneLengthMs(wave),
                  baseFrequencyHz(m_frequencySlider->sliderPosition())});
    showStatus(m_statusLabel, QStringLiteral("点燃了..."), clBlue);
}

void MainWindow::extinguish()
{
    m_coil.extinguish();
    showStatus(m_statusLabel, QStringLiteral("熄灭了..."), clRed);
}

// Once for each tone heard, after it has ended.
void MainWindow::blink()
{
    m_statusLabel->setVisible(m_statusLabel->isHidden());
}

// The read-out shows position x 50 Hz; the tones take position x 65 Hz, on lighting.
void MainWindow::showFrequency()
{
    m_frequencyReadout->setText(
        QString::number(shownFrequencyHz(m_frequencySlider->sliderPosition())));
    m_frequencyReadout->adjustSize();
}

void MainWindow::showInterval()
{
    m_intervalEdit->setText(
        QString::number(static_cast<std::int16_t>(m_intervalArrows->position())));
}

void MainWindow::openHomePage()
{
    m_urlOpener.open(QUrl(QString::fromLatin1(HomePageAddress)));
}

} // namespace quenvo
