#pragma once

#include "tone/Coil.h"
#include "tone/WaveChoice.h"

#include <QWidget>

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace quenvo {

class Alarm;
class Clock;
class BlinkingLabel;
class KeyedPicture;
class PushButton;
class SuspendBlocker;
class ToneSink;
class TrackBar;
class UpDown;
class UrlOpener;

namespace design {
struct Control;
}

// The coil's one window, `Form1`: the settings, the status, and the buttons that light and
// extinguish it. Its controls carry the names of the window's design, and each handler is named
// after the control and event it answers. The window owns its controls and the tick timer; the
// sound device, the clock, the timer's alarm, the desktop's suspend and the browser come from
// outside.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    TForm1(ToneSink &sink, const Clock &clock, Alarm &alarm, SuspendBlocker &suspendBlocker,
           UrlOpener &urlOpener, QWidget *parent = nullptr);
    // The window is hidden, then its destroy handler runs while the controls still exist.
    ~TForm1() override;

    Coil Timer1; // the tick timer: each tick sounds the next tone; each heard one is reported

private:
    void createControls();
    void nameForScreenReaders();
    void bindControls();

    void Button1Click(); // light
    void Button2Click(); // help
    void Button3Click(); // exit
    void Button4Click(); // extinguish
    void FormCreate(); // as the window is destroyed, and for help
    void TrackBar1Change();
    void UpDown1Click();
    void Timer1Timer(); // a tick's tone has been heard
    void OpenHomePage();

    // A wave option: the member that holds its control, the control's row of the design, and
    // the wave whose tone length lighting takes while it is checked.
    struct WaveOptionRow
    {
        QRadioButton *TForm1::*control;
        const design::Control *design;
        Wave wave;
    };
    // The wave options in the design's order: the order they are created and stack in, take the
    // focus in and are stepped through with the arrow keys.
    static const std::array<WaveOptionRow, 4> kWaveOptions;

    UrlOpener &m_urlOpener;

    PushButton *Button1 = nullptr; // lights the coil
    PushButton *Button2 = nullptr; // help: opens the home page
    PushButton *Button3 = nullptr; // exit: closes the window
    PushButton *Button4 = nullptr; // extinguishes the coil
    QGroupBox *GroupBox1 = nullptr; // holds the settings and the status
    BlinkingLabel *Label2 = nullptr; // the status: lit or out, blinking with the tones
    QLabel *Label5 = nullptr; // the frequency read-out, in Hz
    QLabel *Label1 = nullptr; // caption of the interval field
    QLabel *Label3 = nullptr; // the interval's unit
    QLabel *Label4 = nullptr; // caption of the frequency read-out
    QLabel *Label6 = nullptr; // the frequency's unit
    QLabel *Label7 = nullptr; // caption of the status
    KeyedPicture *Image1 = nullptr; // the mosquito
    QLabel *Label8 = nullptr; // the product's name
    TrackBar *TrackBar1 = nullptr; // the base pitch
    UpDown *UpDown1 = nullptr; // steps the interval by 10 ms
    QLineEdit *Edit1 = nullptr; // the interval in ms, as typed
    QRadioButton *RadioButton1 = nullptr; // a wave option, checked at start (kWaveOptions)
    QRadioButton *RadioButton2 = nullptr; // a wave option (kWaveOptions)
    QRadioButton *RadioButton3 = nullptr; // a wave option (kWaveOptions)
    QRadioButton *CheckBox1 = nullptr; // a wave option (kWaveOptions); a radio button, not a box
};

} // namespace quenvo
