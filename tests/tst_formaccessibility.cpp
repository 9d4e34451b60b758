#include "WindowFixture.h"
#include "testsupport/BlinkCounter.h"
#include "ui/UpDown.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QImage>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using namespace quenvo;
using namespace quenvo::testing;

namespace {

// The accessible interface of `object` as a screen reader reaches it: walking down from the
// window, not asked of the object itself.
QAccessibleInterface *findInTree(QAccessibleInterface *node, const QObject *object)
{
    if (node->object() == object)
        return node;
    for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface *found = findInTree(node->child(i), object))
            return found;
    }
    return nullptr;
}

struct Events
{
    QAccessible::Event type;
    QString objectName;
};

// What the window tells screen readers while it lives. Only one handler can listen, so only one
// recorder lives at a time.
class EventRecorder
{
public:
    EventRecorder() { QAccessible::installUpdateHandler(&EventRecorder::record); }
    ~EventRecorder()
    {
        QAccessible::installUpdateHandler(nullptr);
        recorded().clear();
    }

    int count(QAccessible::Event type, const QString &objectName) const
    {
        return int(std::count_if(recorded().cbegin(), recorded().cend(), [&](const Events &e) {
            return e.type == type && e.objectName == objectName;
        }));
    }

private:
    static QList<Events> &recorded()
    {
        static QList<Events> events;
        return events;
    }
    static void record(QAccessibleEvent *event)
    {
        recorded().append({event->type(), event->object() ? event->object()->objectName() : ""});
    }
};

struct Form : WindowFixture
{
    QAccessibleInterface *accessible(const QObject *object)
    {
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(window.get());
        QAccessibleInterface *found = root ? findInTree(root, object) : nullptr;
        if (!found)
            QTest::qFail(qPrintable(QStringLiteral("%1 is not in the window's accessible tree")
                                        .arg(object->objectName())),
                         __FILE__, __LINE__);
        return found;
    }
    QAccessibleInterface *accessible(const design::Control &design)
    {
        return accessible(control(design));
    }
    QList<QToolButton *> arrows()
    {
        return control<UpDown>(design::UpDown1)->findChildren<QToolButton *>();
    }
    QString readout() { return control<QLabel>(design::Label5)->text(); }
};

} // namespace

class TestFormAccessibility : public QObject
{
    Q_OBJECT

public:
    // Where there is an X server, the window runs on it with an accessibility bus, so that Qt
    // reports to screen readers as on a desktop; elsewhere only the tree can be read.
    static void initMain()
    {
        if (!qEnvironmentVariableIsEmpty("DISPLAY")
            && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            qputenv("QT_QPA_PLATFORM", "xcb");
            qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        }
    }

private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Quenvo")); }

    // Each control says what it is and what it does; the texts on screen name most of them.
    void everyControlHasARoleAndAName_data()
    {
        QTest::addColumn<const design::Control *>("design");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        const auto row = [](const design::Control &design, QAccessible::Role role, const char *name,
                            const char *description = "") {
            QTest::newRow(design.name)
                << &design << role << QString::fromUtf8(name) << QString::fromUtf8(description);
        };
        row(design::Button1, QAccessible::Button, "点燃...");
        row(design::Button2, QAccessible::Button, "帮 助");
        row(design::Button3, QAccessible::Button, "退 出");
        row(design::Button4, QAccessible::Button, "熄灭...");
        row(design::GroupBox1, QAccessible::Grouping, ""); // no caption, as designed
        row(design::Label2, QAccessible::StaticText, "熄灭了...");
        row(design::Label5, QAccessible::StaticText, "10000");
        row(design::Label1, QAccessible::StaticText, "间隔时间:");
        row(design::Label7, QAccessible::StaticText, "蚊香状态:");
        row(design::Image1, QAccessible::Graphic, "蚊子");
        row(design::Label8, QAccessible::StaticText, "Quenvo－第五代");
        row(design::TrackBar1, QAccessible::Slider, "声波频率:", "(赫兹)");
        row(design::UpDown1, QAccessible::Grouping, "调整间隔时间");
        row(design::Edit1, QAccessible::EditableText, "间隔时间:", "(毫秒)");
        row(design::RadioButton1, QAccessible::RadioButton, "锯齿波");
        row(design::RadioButton2, QAccessible::RadioButton, "正弦波");
        row(design::RadioButton3, QAccessible::RadioButton, "方波");
        row(design::CheckBox1, QAccessible::RadioButton, "三角波");
    }

    void everyControlHasARoleAndAName()
    {
        QFETCH(const design::Control *, design);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, name);
        QFETCH(QString, description);
        Form f;
        QAccessibleInterface *control = f.accessible(*design);
        QVERIFY(control);
        QCOMPARE(control->role(), role);
        QCOMPARE(control->text(QAccessible::Name), name);
        QCOMPARE(control->text(QAccessible::Description), description);
    }

    // A frame, titled as on screen, rather than a nameless filler.
    void theWindowIsAFrame()
    {
        Form f;
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(f.window.get());
        QVERIFY(window);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Quenvo2008 第五代"));
    }

    // The captions name their fields without gaining an accelerator: no text on screen
    // changes, and none of them underlines a key.
    void captionsNameTheirFieldsAsDesigned()
    {
        Form f;
        QAccessibleInterface *edit = f.accessible(design::Edit1);
        QVERIFY(edit);
        const auto labelledBy = edit->relations(QAccessible::Label);
        QCOMPARE(labelledBy.size(), 1);
        QCOMPARE(labelledBy.first().first->object(), f.control(design::Label1));
        for (const design::Control *caption : {&design::Label1, &design::Label4, &design::Label7})
            QCOMPARE(f.control<QLabel>(*caption)->text(), QString::fromUtf8(caption->text));
    }

    // The up/down's arrows are buttons named by what they do, and work from the tree, though
    // neither takes the focus.
    void theUpDownsArrowsAreNamedButtons_data()
    {
        QTest::addColumn<int>("arrow");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("interval");
        QTest::newRow("up") << 0 << QStringLiteral("增加 10 毫秒") << QStringLiteral("310");
        QTest::newRow("down") << 1 << QStringLiteral("减少 10 毫秒") << QStringLiteral("290");
    }

    void theUpDownsArrowsAreNamedButtons()
    {
        QFETCH(int, arrow);
        QFETCH(QString, name);
        QFETCH(QString, interval);
        Form f;
        const QList<QToolButton *> arrows = f.arrows();
        QCOMPARE(arrows.size(), 2);
        QAccessibleInterface *button = f.accessible(arrows[arrow]);
        QVERIFY(button);
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), name);
        QCOMPARE(button->parent()->object(), f.control(design::UpDown1));
        QAccessibleActionInterface *actions = button->actionInterface();
        QVERIFY(actions);
        actions->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(f.control<QLineEdit>(design::Edit1)->text(), interval);
    }

    // The slider's value is what its read-out shows, in hertz, not its position; moved from
    // the tree it moves as a drag would, read-out and all.
    void theSlidersValueIsInHertz_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("hertz");
        QTest::newRow("start") << 200 << 10000;
        QTest::newRow("lowest") << 1 << 50;
        QTest::newRow("highest") << 600 << 30000;
    }

    void theSlidersValueIsInHertz()
    {
        QFETCH(int, position);
        QFETCH(int, hertz);
        Form f;
        auto *slider = f.control<QSlider>(design::TrackBar1);
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Home);
        while (slider->sliderPosition() < position)
            QTest::keyClick(slider, Qt::Key_Right);
        QAccessibleInterface *accessible = f.accessible(design::TrackBar1);
        QVERIFY(accessible);
        QAccessibleValueInterface *value = accessible->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toInt(), hertz);
        QCOMPARE(accessible->text(QAccessible::Value), f.readout());
        QCOMPARE(value->minimumValue().toInt(), 50);
        QCOMPARE(value->maximumValue().toInt(), 30000);
        QCOMPARE(value->minimumStepSize().toInt(), 50);
    }

    void theSliderMovesFromTheTree()
    {
        Form f;
        QAccessibleValueInterface *value = f.accessible(design::TrackBar1)->valueInterface();
        QVERIFY(value);
        value->setCurrentValue(13020); // between positions: the nearest, 260
        QCOMPARE(f.control<QSlider>(design::TrackBar1)->sliderPosition(), 260);
        QCOMPARE(f.readout(), QStringLiteral("13000"));
        value->setCurrentValue(100000);
        QCOMPARE(f.readout(), QStringLiteral("30000"));
    }

    // Blanked out, the status draws nothing: the user sees it hidden, while screen readers
    // keep it, text and all.
    void theBlinkHidesTheStatusFromTheEyeOnly()
    {
        Form f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QLabel *status = f.status();
        f.click(design::Button1);
        const auto bluePixels = [&] {
            const QImage image = f.window->grab().toImage();
            const QRect area(status->mapTo(f.window.get(), QPoint(0, 0)), status->size());
            int count = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor pixel = image.pixelColor(x, y); // text is smoothed at its edges
                    count += pixel.blue() - std::max(pixel.red(), pixel.green()) > 100;
                }
            }
            return count;
        };
        QVERIFY(bluePixels() > 0);
        f.advance(310); // the first tone, heard
        QVERIFY(f.statusHidden());
        QCOMPARE(bluePixels(), 0);
        QAccessibleInterface *accessible = f.accessible(status);
        QVERIFY(accessible);
        QVERIFY(!accessible->state().invisible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("点燃了..."));
    }

    // Lighting and extinguishing each change the status's text once, and screen readers hear
    // of it; the blink, ten times in three seconds, they do not hear of.
    void statusChangesAreAnnouncedBlinksAreNot()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")
            || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs an X server and a session bus: run through scripts/with-test-services");
        Form f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QTRY_VERIFY2_WITH_TIMEOUT(QAccessible::isActive(), "Qt did not find the accessibility bus",
                                  10000);
        BlinkCounter blinks(*f.status());
        const QString status = QString::fromLatin1(design::Label2.name);
        EventRecorder events;

        f.click(design::Button1);
        QCOMPARE(events.count(QAccessible::NameChanged, status), 1);
        for (int tick = 0; tick < 10; ++tick)
            f.advance(300);
        f.advance(10);
        QCOMPARE(blinks.count(), 10);
        f.click(design::Button4);

        QCOMPARE(events.count(QAccessible::NameChanged, status), 2);
        QCOMPARE(events.count(QAccessible::ObjectShow, status), 0);
        QCOMPARE(events.count(QAccessible::ObjectHide, status), 0);
        QCOMPARE(events.count(QAccessible::StateChanged, status), 0);
    }
};

QTEST_MAIN(TestFormAccessibility)
#include "tst_formaccessibility.moc"
