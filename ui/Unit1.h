#pragma once

#include "platform/SteadyTime.h"
#include "tone/TickTimer.h"
#include "tone/ToneEngine.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace quenvo {

class ArrowKeyNavigation;
class KeyedPicture;
class PeriodicTimer;
class PushButton;
class ToneOutput;
class TrackBar;
class UpDown;
class UrlOpener;

// The coil's one window: the settings, the status, and the buttons that light and extinguish it.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    TForm1(ToneOutput &toneOutput, UrlOpener &urlOpener, PeriodicTimer &periodicTimer,
           QWidget *parent = nullptr);
    // Runs FormCreate: the home page opens as the window goes.
    ~TForm1() override;

    void Button1Click();
    void Timer1Timer(SteadyTime due);
    void Button4Click();
    void Button3Click();
    void Button2Click();
    void FormCreate();
    void TrackBar1Change();
    void UpDown1Click();

private:
    void createControls();
    void bindEvents();
    void afterTone();
    void OpenHomePage();

    ToneEngine m_engine;
    ToneOutput &m_toneOutput;
    UrlOpener &m_urlOpener;

    PushButton *Button1 = nullptr;
    PushButton *Button2 = nullptr;
    PushButton *Button3 = nullptr;
    PushButton *Button4 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    KeyedPicture *Image1 = nullptr;
    QLabel *Label8 = nullptr;
    TrackBar *TrackBar1 = nullptr;
    UpDown *UpDown1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QRadioButton *RadioButton1 = nullptr;
    QRadioButton *RadioButton2 = nullptr;
    QRadioButton *RadioButton3 = nullptr;
    QRadioButton *CheckBox1 = nullptr; // a radio button, whatever its name says
    TickTimer *Timer1 = nullptr;
    ArrowKeyNavigation *m_arrowKeys = nullptr;
};

} // namespace quenvo
