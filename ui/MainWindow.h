#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace quenvo {

class Coil;
class PushButton;
class TrackBar;
class UpDown;
class UrlOpener;

// The coil's one window: the settings, the status, and the buttons that light and extinguish it.
// Each control does one thing to the coil or shows one thing of it.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    MainWindow(Coil &coil, UrlOpener &urlOpener, QWidget *parent = nullptr);

    void openHomePage();

private:
    void createControls();
    void bindControls();

    void light();
    void extinguish();
    void blink();
    void showFrequency();
    void showInterval();

    Coil &m_coil;
    UrlOpener &m_urlOpener;

    PushButton *m_lightButton = nullptr;
    PushButton *m_helpButton = nullptr;
    PushButton *m_exitButton = nullptr;
    PushButton *m_extinguishButton = nullptr;
    QGroupBox *m_settingsBox = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_frequencyReadout = nullptr;
    TrackBar *m_frequencySlider = nullptr;
    UpDown *m_intervalArrows = nullptr;
    QLineEdit *m_intervalEdit = nullptr;
    QRadioButton *m_sawtoothOption = nullptr;
    QRadioButton *m_sineOption = nullptr;
    QRadioButton *m_squareOption = nullptr;
    QRadioButton *m_triangleOption = nullptr;
};

} // namespace quenvo
