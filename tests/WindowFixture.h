#pragma once

#include "testsupport/ManualTime.h"
#include "testsupport/RecordingSuspendBlocker.h"
#include "testsupport/RecordingToneSink.h"
#include "testsupport/RecordingUrlOpener.h"
#include "ui/BlinkingLabel.h"
#include "ui/Unit1.h"
#include "ui/WindowDesign.h"

#include <QLabel>
#include <QTest>

#include <memory>
#include <vector>

namespace quenvo::testing {

// The window on a coil with stand-ins for the clock, the sound device and the browser.
struct WindowFixture
{
    // The control the design names. One that is missing fails the test with its name, and a
    // stand-in is returned so that the test goes on to its end rather than crash.
    template<typename Widget = QWidget> Widget *control(const design::Control &design)
    {
        if (auto *found = window->findChild<Widget *>(QString::fromLatin1(design.name)))
            return found;
        QTest::qFail(qPrintable(QStringLiteral("the window has no %1 named %2")
                                    .arg(QString::fromLatin1(Widget::staticMetaObject.className()),
                                         QString::fromLatin1(design.name))),
                     __FILE__, __LINE__);
        return static_cast<Widget *>(m_standIns.emplace_back(std::make_unique<Widget>()).get());
    }
    BlinkingLabel *status() { return control<BlinkingLabel>(design::Label2); }
    // Hidden as the user sees it: the status blinks by blanking out.
    bool statusHidden() { return status()->isBlankedOut(); }
    QColor statusColor() { return status()->palette().color(QPalette::WindowText); }
    void click(const design::Control &button)
    {
        QTest::mouseClick(control(button), Qt::LeftButton);
    }
    void advance(int ms) { time.advance(std::chrono::milliseconds(ms)); }

    ManualTime time;
    RecordingToneSink sink;
    RecordingUrlOpener opener;
    RecordingSuspendBlocker suspendBlocker;
    std::unique_ptr<TForm1> window
        = std::make_unique<TForm1>(sink, time, time.alarm, suspendBlocker, opener);
    Coil &coil = window->Timer1;

private:
    std::vector<std::unique_ptr<QWidget>> m_standIns;
};

} // namespace quenvo::testing
