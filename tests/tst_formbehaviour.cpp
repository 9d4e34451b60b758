#include "WindowFixture.h"
#include "platform/QtAlarm.h"
#include "platform/SystemClock.h"
#include "testsupport/BlinkCounter.h"
#include "testsupport/ModalBoxCatcher.h"
#include "ui/HomePageAddress.h"
#include "ui/UpDown.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

using namespace quenvo;
using namespace quenvo::testing;

namespace {

const QString lit = QStringLiteral("点燃了...");
const QString out = QStringLiteral("熄灭了...");
const QColor blue(0, 0, 255);
const QColor red(255, 0, 0);

struct Form : WindowFixture
{
    void light() { click(design::Button1); }
    void extinguish() { click(design::Button4); }
    void setInterval(const QString &text) { control<QLineEdit>(design::Edit1)->setText(text); }
    // Moves the clock to the start of the next tone.
    bool nextTone()
    {
        const std::size_t before = sink.tones.size();
        for (int ms = 0; ms < 10000 && sink.tones.size() == before; ++ms)
            advance(1);
        return sink.tones.size() > before;
    }
    // One tick, its tone heard to the end.
    void tick()
    {
        if (nextTone())
            advance(sink.tones.back().lengthMs);
    }
    QList<int> frequencies() const
    {
        QList<int> list;
        for (const ScheduledTone &tone : sink.tones)
            list << tone.frequencyHz;
        return list;
    }
    void clickArrow(UpDown::Button which)
    {
        const auto arrows = control<UpDown>(design::UpDown1)->findChildren<QToolButton *>();
        QTest::mouseClick(arrows[which == UpDown::Button::Up ? 0 : 1], Qt::LeftButton);
    }
    QString readout() { return control<QLabel>(design::Label5)->text(); }
};

} // namespace

class TestFormBehaviour : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Quenvo")); }

    // The first tone one interval after the click; the status blinks after each tone has ended,
    // never before.
    void firstLightWithTheInitialSettings()
    {
        Form f;
        f.light();
        QVERIFY(f.coil.lit());
        QCOMPARE(f.coil.tickTimer().intervalMs(), 300u);
        QCOMPARE(f.status()->text(), lit);
        QCOMPARE(f.statusColor(), blue);
        QVERIFY(f.sink.tones.empty());

        for (int i = 0; i < 4; ++i) {
            const bool shownBefore = !f.statusHidden();
            QVERIFY(f.nextTone());
            QCOMPARE(f.sink.tones.back().start - f.time.start(),
                     std::chrono::milliseconds(300 * (i + 1)));
            f.advance(9);
            QCOMPARE(!f.statusHidden(), shownBefore);
            f.advance(1);
            QCOMPARE(!f.statusHidden(), !shownBefore);
        }
        QCOMPARE(f.frequencies(), (QList<int> {13000, 13156, 17305, 14012}));
        for (const ScheduledTone &tone : f.sink.tones)
            QCOMPARE(tone.lengthMs, 10);
    }

    void waveOptionSetsToneLength_data()
    {
        QTest::addColumn<const design::Control *>("option");
        QTest::addColumn<int>("lengthMs");
        QTest::newRow("sawtooth") << &design::RadioButton1 << 10;
        QTest::newRow("sine") << &design::RadioButton2 << 150;
        QTest::newRow("square") << &design::RadioButton3 << 300;
        QTest::newRow("triangle") << &design::CheckBox1 << 406;
    }

    void waveOptionSetsToneLength()
    {
        QFETCH(const design::Control *, option);
        QFETCH(int, lengthMs);
        Form f;
        f.click(*option);
        f.light();
        f.tick();
        QCOMPARE(f.sink.tones.at(0).lengthMs, lengthMs);
    }

    // Settings reach the tones only when the light button is pressed.
    void settingsTakeEffectOnLighting()
    {
        Form f;
        f.light();
        f.tick();
        f.click(design::CheckBox1);
        f.control<QSlider>(design::TrackBar1)->setFocus();
        QTest::keyClick(f.control(design::TrackBar1), Qt::Key_End);
        QCOMPARE(f.readout(), QStringLiteral("30000"));
        f.tick();
        QCOMPARE(f.sink.tones.at(1).frequencyHz, 13156);
        QCOMPARE(f.sink.tones.at(1).lengthMs, 10);
        f.light();
        f.tick();
        QCOMPARE(f.sink.tones.at(2).frequencyHz, 600 * 65 + 4305); // the read-out says 30000
        QCOMPARE(f.sink.tones.at(2).lengthMs, 406);
    }

    // The same interval again, typed in another form, keeps the period; a new one restarts it.
    void sameIntervalKeepsThePeriod()
    {
        Form f;
        f.light();
        f.advance(100);
        f.light();
        f.setInterval(QStringLiteral("$12C"));
        f.advance(100);
        f.light();
        QVERIFY(f.nextTone());
        QCOMPARE(f.sink.tones.back().start - f.time.start(), std::chrono::milliseconds(300));
        f.setInterval(QStringLiteral("400"));
        f.light(); // at 300
        QVERIFY(f.nextTone());
        QCOMPARE(f.sink.tones.back().start - f.time.start(), std::chrono::milliseconds(700));
    }

    void intervalZeroLightsWithoutTicks()
    {
        Form f;
        f.setInterval(QStringLiteral("0"));
        f.light();
        QCOMPARE(f.status()->text(), lit);
        QVERIFY(f.coil.lit());
        f.advance(5000);
        QVERIFY(f.sink.tones.empty());
        QVERIFY(!f.statusHidden());
    }

    // The offsets carry on across extinguishing; the sink may let go of the device.
    void extinguishAndRelight()
    {
        Form f;
        f.light();
        f.tick();
        f.tick();
        f.extinguish();
        QVERIFY(!f.coil.lit());
        QCOMPARE(f.status()->text(), out);
        QCOMPARE(f.statusColor(), red);
        QCOMPARE(f.sink.releases, 1);
        QVERIFY(!f.statusHidden());
        f.advance(1000);
        QCOMPARE(f.sink.tones.size(), std::size_t(2));
        f.light();
        f.tick();
        QCOMPARE(f.frequencies(), (QList<int> {13000, 13156, 17305}));
    }

    // The tone that sounds finishes and blinks; none follows. Light and extinguish leave the
    // blink where it is.
    void extinguishWhileAToneSounds()
    {
        Form f;
        f.click(design::CheckBox1);
        f.light();
        QVERIFY(f.nextTone());
        f.advance(400); // past the next tick, merged and pending
        f.extinguish();
        f.advance(6);
        QCOMPARE(f.sink.tones.size(), std::size_t(1));
        QVERIFY(f.statusHidden());
        QCOMPARE(f.status()->text(), out);
        f.light();
        QVERIFY(f.statusHidden());
        QCOMPARE(f.status()->text(), lit);
        f.tick();
        QVERIFY(!f.statusHidden());
    }

    // Put out, the status reads "熄灭了..." in red, and blinks only for the tones that are heard:
    // one the sound output already had on its way is heard after the click and blinks; one it
    // could still take back is not heard and does not.
    void extinguishBlinksOnlyForTonesHeard_data()
    {
        QTest::addColumn<int>("clickMs"); // after lighting; tones at 300 ms intervals
        QTest::addColumn<int>("blinksAfterClick");
        QTest::newRow("long before the next tone") << 400 << 0;
        QTest::newRow("the next tone on its way") << 580 << 1;
    }

    void extinguishBlinksOnlyForTonesHeard()
    {
        QFETCH(int, clickMs);
        QFETCH(int, blinksAfterClick);
        Form f;
        f.sink.leadTime = std::chrono::milliseconds(400);
        f.sink.onTheirWay = std::chrono::milliseconds(40);
        BlinkCounter blinks(*f.status());
        f.light();
        f.advance(clickMs);
        QCOMPARE(blinks.count(), 1);
        f.extinguish();
        f.advance(5000);
        QCOMPARE(blinks.count(), 1 + blinksAfterClick);
        QCOMPARE(f.status()->text(), out);
        QCOMPARE(f.statusColor(), red);
        QCOMPARE(f.sink.tones.size(), std::size_t(1 + blinksAfterClick));
    }

    // A text that is not an integer is reported and changes nothing: not the ticks, the tone
    // length, the base frequency, nor the status. The box draws the text as typed, in full, and
    // stays inside the screen however long the text is.
    void rejectedIntervalChangesNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("litBefore");
        QTest::addColumn<QString>("drawn"); // the text as the box draws it between the quotes
        const auto row
            = [](const char *name, const QString &text, bool litBefore, const QString &drawn) {
                  QTest::newRow(name) << text << litBefore << drawn;
              };
        const auto same = [&](const char *name, const QString &text, bool litBefore) {
            row(name, text, litBefore, text);
        };
        same("letters, while out", "abc", false);
        same("trailing space, while lit", "300 ", true);
        same("empty, while out", "", false);
        same("exponent, while lit", "3e2", true);
        same("out of range, while lit", "2147483648", true);
        same("100000 characters, while out", QString(100000, u'x'), false);
        same("markup, while out", "<b>12</b>", false);
        same("image tag, while lit", "<img src=\"/etc/hostname\">", true);
        same("10000 characters in words, while out", QStringLiteral("12 ").repeated(3333) + "1",
             false);
        row("NUL inside, while out", QStringLiteral("3.") + QChar(u'\0') + QStringLiteral("14"),
            false, QStringLiteral("3.\uFFFD14"));
    }

    void rejectedIntervalChangesNothing()
    {
        QFETCH(QString, text);
        QFETCH(bool, litBefore);
        QFETCH(QString, drawn);
        Form f;
        if (litBefore) {
            f.light();
            f.tick();
        }
        const QString statusBefore = f.status()->text();
        const QColor colorBefore = f.statusColor();
        f.click(design::CheckBox1);
        f.control<QSlider>(design::TrackBar1)->setValue(500);
        f.setInterval(text);
        {
            ModalBoxCatcher catcher;
            f.light();
            QCOMPARE(catcher.boxes.size(), 1);
            const ModalBoxCatcher::Box &box = catcher.boxes[0];
            QCOMPARE(box.caption, QStringLiteral("Quenvo"));
            QCOMPARE(box.icon, QMessageBox::Critical);
            QCOMPARE(box.text, QStringLiteral("'%1' is not a valid integer value.").arg(drawn));
            QString where;
            QDebug(&where) << box.frame << "on" << box.screenArea;
            QVERIFY2(box.screenArea.contains(box.frame), qPrintable(where));
            // Wrapped, not cut off at the side; a short text shows whole, without blank space.
            QVERIFY(box.textSize.width() <= box.viewSize.width());
            if (text.size() < 40)
                QCOMPARE(box.viewSize.height(), box.textSize.height());
        }
        QCOMPARE(f.coil.lit(), litBefore);
        QCOMPARE(f.status()->text(), statusBefore);
        QCOMPARE(f.statusColor(), colorBefore);
        f.tick();
        if (litBefore) {
            QCOMPARE(f.sink.tones.back().start - f.time.start(), std::chrono::milliseconds(600));
            QCOMPARE(f.sink.tones.back().lengthMs, 10);
            QCOMPARE(f.sink.tones.back().frequencyHz, 13000 + 156);
        } else {
            QVERIFY(f.sink.tones.empty());
        }
    }

    void timerRefusedIsReported()
    {
        Form f;
        f.time.alarm.available = false;
        ModalBoxCatcher catcher;
        f.light();
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].text, QStringLiteral("Not enough timers available."));
        QCOMPARE(f.status()->text(), out);
    }

    // With the real clock and alarm: ticks keep coming, and tones keep sounding, while an error
    // box is open.
    void ticksGoOnWhileABoxIsOpen()
    {
        SystemClock clock;
        QtAlarm alarm;
        RecordingToneSink sink;
        sink.leadTime = std::chrono::milliseconds(50); // room for the event loop's lateness
        RecordingUrlOpener opener;
        RecordingSuspendBlocker suspendBlocker;
        TForm1 window(sink, clock, alarm, suspendBlocker, opener);
        auto *edit = window.findChild<QLineEdit *>(QString::fromLatin1(design::Edit1.name));
        auto *light = window.findChild<QWidget *>(QString::fromLatin1(design::Button1.name));
        QVERIFY2(edit && light, "the window has no interval field or light button");
        edit->setText(QStringLiteral("20"));
        QTest::mouseClick(light, Qt::LeftButton);
        edit->setText(QStringLiteral("abc"));
        std::size_t tonesWhileOpen = 0;
        ModalBoxCatcher catcher([&] {
            const std::size_t before = sink.tones.size();
            if (QTest::qWaitFor([&] { return sink.tones.size() >= before + 3; }, 10000))
                tonesWhileOpen = sink.tones.size() - before;
        });
        QTest::mouseClick(light, Qt::LeftButton);
        QCOMPARE(catcher.boxes.size(), 1);
        QVERIFY(tonesWhileOpen >= 3);
    }

    void readoutsFollowTheirControls()
    {
        Form f;
        auto *slider = f.control<QSlider>(design::TrackBar1);
        QCOMPARE(f.readout(), QStringLiteral("10000"));
        QTest::keyClick(slider, Qt::Key_Home);
        QCOMPARE(f.readout(), QStringLiteral("50"));
        f.control<QLabel>(design::Label5)->setText(QStringLiteral("?"));
        QTest::keyClick(slider, Qt::Key_Home); // at the end already: written again all the same
        QCOMPARE(f.readout(), QStringLiteral("50"));
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(f.readout(), QStringLiteral("100"));
        QTest::keyClick(slider, Qt::Key_PageDown);
        QCOMPARE(f.readout(), QStringLiteral("200"));
        QTest::keyClick(slider, Qt::Key_Up);
        QCOMPARE(f.readout(), QStringLiteral("150"));
        QTest::keyClick(slider, Qt::Key_Down);
        QTest::keyClick(slider, Qt::Key_PageUp);
        QCOMPARE(f.readout(), QStringLiteral("100"));
        QTest::keyClick(slider, Qt::Key_End);
        QCOMPARE(f.readout(), QStringLiteral("30000"));
        auto *readout = f.control<QLabel>(design::Label5);
        QCOMPARE(readout->size(), readout->sizeHint());

        auto *edit = f.control<QLineEdit>(design::Edit1);
        f.clickArrow(UpDown::Button::Up);
        QCOMPARE(edit->text(), QStringLiteral("310"));
        f.clickArrow(UpDown::Button::Down);
        f.clickArrow(UpDown::Button::Down);
        QCOMPARE(edit->text(), QStringLiteral("290"));
        QTest::keyClicks(edit, QStringLiteral("1234")); // typing does not move the arrows
        f.clickArrow(UpDown::Button::Up);
        QCOMPARE(edit->text(), QStringLiteral("300"));

        auto *upDown = f.control<UpDown>(design::UpDown1);
        upDown->setPosition(5000);
        edit->setText(QStringLiteral("typed"));
        f.clickArrow(UpDown::Button::Up); // at the limit: nothing happens
        QCOMPARE(edit->text(), QStringLiteral("typed"));
        upDown->setPosition(10);
        f.clickArrow(UpDown::Button::Down);
        QCOMPARE(edit->text(), QStringLiteral("typed"));
        f.clickArrow(UpDown::Button::Up);
        QCOMPARE(edit->text(), QStringLiteral("20"));
    }

    void helpOpensTheHomePage()
    {
        Form f;
        f.click(design::Button2);
        f.click(design::Button2);
        QCOMPARE(f.opener.opened.size(), std::size_t(2));
        QCOMPARE(f.opener.opened[0], QUrl(QString::fromLatin1(HomePageAddress)));
    }
};

QTEST_MAIN(TestFormBehaviour)
#include "tst_formbehaviour.moc"
