/*
 * Builds the window on recording fakes for its timer, tone output and browser, and finds its
 * controls by name.
 */
#pragma once

#include "fakes/FakePeriodicTimer.h"
#include "fakes/RecordingToneOutput.h"
#include "fakes/RecordingUrlOpener.h"
#include "ui/Unit1.h"

#include <QLabel>

namespace quenvo {

// The window with recording stand-ins for its timer, tone output and browser.
struct FormFixture
{
    template<typename T = QWidget> T *control(const char *name) const
    {
        auto *found = form->findChild<T *>(QString::fromLatin1(name));
        // A missing control stops only a debug build here; elsewhere null is returned.
        Q_ASSERT(found);
        return found;
    }
    QLabel *status() const { return control<QLabel>("Label2"); }
    QColor statusColor() const { return status()->palette().color(QPalette::WindowText); }

    FakePeriodicTimer timer;
    RecordingToneOutput output;
    RecordingUrlOpener opener;
    // Declared after the fakes, so they are built before the window and outlive it.
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>(output, opener, timer);
};

} // namespace quenvo
