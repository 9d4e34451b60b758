/*
 * Gives screen readers an interface for each of the window's own control classes. Qt passes a
 * class name to the factory, which answers with an accessible widget of a fitting role, or with a
 * value interface for the track bar, and with null for any other class, leaving it to Qt. Track
 * bar values are slider positions times the bar's spokenScale, and a value set from outside is
 * divided back. installAccessibleControls registers the factory only the first time it runs.
 */
#include "ui/Accessibility.h"

#include "ui/KeyedPicture.h"
#include "ui/TrackBar.h"
#include "ui/Unit1.h"
#include "ui/UpDown.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

#include <algorithm>
#include <cmath>

namespace quenvo {

namespace {

// The slider as a screen reader sees it: its value in the read-out's unit, not its position.
class AccessibleTrackBar : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit AccessibleTrackBar(TrackBar *trackBar)
        : QAccessibleWidget(trackBar, QAccessible::Slider)
    { }

    // Qt asks for the value interface through this cast, so answering it with this object is what
    // makes the slider's value readable and settable.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        // With a scale of 50, for example, position 4 is read out as 200.
        if (t == QAccessible::Value)
            return QString::number(spoken(trackBar()->sliderPosition()));
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return spoken(trackBar()->sliderPosition()); }
    QVariant minimumValue() const override { return spoken(trackBar()->minimum()); }
    QVariant maximumValue() const override { return spoken(trackBar()->maximum()); }
    QVariant minimumStepSize() const override { return spoken(trackBar()->singleStep()); }

    // Moves the thumb to the nearest position, as a drag there would.
    void setCurrentValue(const QVariant &value) override
    {
        TrackBar *slider = trackBar();
        // With a scale of 50, a requested 210 gives 4.2, which rounds to position 4. The result is
        // then clamped into the slider's range before it is set.
        const double position = std::round(value.toDouble() / slider->spokenScale());
        slider->setSliderPosition(static_cast<int>(
            std::clamp(position, double(slider->minimum()), double(slider->maximum()))));
        // The move alone emits no action, so listeners of actionTriggered would not react as they
        // do to a drag.
        slider->triggerAction(QAbstractSlider::SliderMove);
    }

private:
    TrackBar *trackBar() const { return static_cast<TrackBar *>(widget()); }
    int spoken(int position) const { return position * trackBar()->spokenScale(); }
};

QAccessibleInterface *accessibleControl(const QString &className, QObject *object)
{
    // Class names are compared exactly, so a subclass of one of these classes is not matched here.
    const auto is = [&className](const QMetaObject &kind) {
        return className == QLatin1StringView(kind.className());
    };
    if (is(TForm1::staticMetaObject))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    if (is(KeyedPicture::staticMetaObject))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Graphic);
    if (is(UpDown::staticMetaObject))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Grouping);
    if (is(TrackBar::staticMetaObject))
        return new AccessibleTrackBar(static_cast<TrackBar *>(object));
    return nullptr;
}

} // namespace

void installAccessibleControls()
{
    // A static local is initialised only once, even when several threads call this, so the factory
    // is never installed twice.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleControl);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace quenvo
