#pragma once

#include <QRect>

#include <array>

namespace quenvo::design {

// The window as it was designed, control by control: the design's name for each (kept as its
// objectName, by which the tests find it too), its parent, its place and size at the design's
// 13-pixel text height, and its text in UTF-8.
struct Control
{
    const char *name;
    const char *parent;
    QRect geometry;
    const char *text;
};

inline constexpr char kWindowName[] = "Form1";
inline constexpr char kWindowTitle[] = "Quenvo2008 第五代";
inline constexpr QPoint kWindowPosition {276, 191};
inline constexpr QSize kClientSize {293, 253};

inline constexpr Control Button1 {"Button1", "Form1", {8, 216, 60, 24}, "点燃..."};
inline constexpr Control Button2 {"Button2", "Form1", {152, 216, 60, 24}, "帮 助"};
inline constexpr Control Button3 {"Button3", "Form1", {224, 216, 60, 24}, "退 出"};
inline constexpr Control Button4 {"Button4", "Form1", {80, 216, 60, 24}, "熄灭..."};
inline constexpr Control GroupBox1 {"GroupBox1", "Form1", {8, 8, 277, 193}, ""};
inline constexpr Control Label2 {"Label2", "GroupBox1", {88, 169, 51, 16}, "熄灭了..."};
// Sized by its text from its top-left corner.
inline constexpr Control Label5 {"Label5", "GroupBox1", {80, 80, 30, 13}, "10000"};
inline constexpr Control Label1 {"Label1", "GroupBox1", {16, 48, 65, 13}, "间隔时间:"};
inline constexpr Control Label3 {"Label3", "GroupBox1", {128, 48, 41, 13}, "(毫秒)"};
inline constexpr Control Label4 {"Label4", "GroupBox1", {16, 80, 65, 13}, "声波频率:"};
inline constexpr Control Label6 {"Label6", "GroupBox1", {120, 80, 41, 13}, "(赫兹)"};
inline constexpr Control Label7 {"Label7", "GroupBox1", {16, 169, 65, 13}, "蚊香状态:"};
inline constexpr Control Image1 {"Image1", "GroupBox1", {168, 16, 81, 81}, ""};
inline constexpr Control Label8 {"Label8", "GroupBox1", {16, 17, 145, 16}, "Quenvo－第五代"};
inline constexpr Control TrackBar1 {"TrackBar1", "GroupBox1", {16, 104, 241, 33}, ""};
inline constexpr Control UpDown1 {"UpDown1", "GroupBox1", {108, 44, 18, 19}, ""};
inline constexpr Control Edit1 {"Edit1", "GroupBox1", {72, 44, 36, 21}, "300"};
inline constexpr Control RadioButton1 {"RadioButton1", "GroupBox1", {16, 140, 65, 17}, "锯齿波"};
inline constexpr Control RadioButton2 {"RadioButton2", "GroupBox1", {78, 140, 67, 17}, "正弦波"};
inline constexpr Control RadioButton3 {"RadioButton3", "GroupBox1", {144, 140, 49, 17}, "方波"};
// A radio button, whatever its design name says.
inline constexpr Control CheckBox1 {"CheckBox1", "GroupBox1", {200, 140, 65, 17}, "三角波"};

// In the order they are created, which is the order they stack in: later ones on top.
inline constexpr std::array<const Control *, 21> kControls {
    &Button1,   &Button2, &Button3, &Button4,      &GroupBox1,    &Label2,       &Label5,
    &Label1,    &Label3,  &Label4,  &Label6,       &Label7,       &Image1,       &Label8,
    &TrackBar1, &UpDown1, &Edit1,   &RadioButton1, &RadioButton2, &RadioButton3, &CheckBox1,
};

// Tab stops in order across the window, up to the wave options, which follow in their own order
// (TForm1::kWaveOptions); of those only the checked one is a tab stop.
inline constexpr std::array<const Control *, 6> kTabOrder {
    &Button4, &Button2, &Button3, &Button1, &TrackBar1, &Edit1,
};

} // namespace quenvo::design
