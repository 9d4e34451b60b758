#include "FormFixture.h"
#include "fakes/ModalBoxCatcher.h"
#include "platform/QtPeriodicTimer.h"
#include "ui/HomePageAddress.h"
#include "ui/UpDown.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

using namespace quenvo;
using std::chrono::milliseconds;

namespace {

const QString lit = QStringLiteral("点燃了...");
const QString out = QStringLiteral("熄灭了...");
const QColor blue(0, 0, 255);
const QColor red(255, 0, 0);

struct Form : FormFixture
{
    void click(const char *button) { QTest::mouseClick(control(button), Qt::LeftButton); }
    void light() { click("Button1"); }
    void setInterval(const QString &text) { control<QLineEdit>("Edit1")->setText(text); }
    // One tick, its tone played to the end.
    void tick()
    {
        timer.fire();
        output.endTone();
    }
    QList<int> frequencies() const
    {
        QList<int> list;
        for (const Tone &tone : output.tones)
            list << tone.frequencyHz;
        return list;
    }
    void clickArrow(UpDown::Button which)
    {
        const auto arrows = control<UpDown>("UpDown1")->findChildren<QToolButton *>();
        QTest::mouseClick(arrows[which == UpDown::Button::Up ? 0 : 1], Qt::LeftButton);
    }
    QString readout() const { return control<QLabel>("Label5")->text(); }
};

} // namespace

class TestFormBehaviour : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Quenvo")); }

    // The status blinks after each tone has ended, never before.
    void firstLightWithTheInitialSettings()
    {
        Form f;
        f.light();
        QVERIFY(f.timer.running);
        QCOMPARE(f.timer.interval, milliseconds(300));
        QCOMPARE(f.status()->text(), lit);
        QCOMPARE(f.statusColor(), blue);
        QVERIFY(f.output.tones.empty());

        for (int i = 0; i < 4; ++i) {
            const bool shownBefore = !f.status()->isHidden();
            f.timer.fire();
            QCOMPARE(f.output.sounding, 1);
            QCOMPARE(!f.status()->isHidden(), shownBefore);
            f.output.endTone();
            QCOMPARE(!f.status()->isHidden(), !shownBefore);
        }
        QCOMPARE(f.frequencies(), (QList<int> {13000, 13156, 17305, 14012}));
        for (const Tone &tone : f.output.tones)
            QCOMPARE(tone.lengthMs, 10);
    }

    // Ticks that fall due while a tone sounds become one tick, after it.
    void ticksDuringAToneMerge()
    {
        Form f;
        f.light();
        f.timer.fire();
        f.timer.fire();
        f.timer.fire();
        QCOMPARE(f.output.tones.size(), std::size_t(1));
        f.output.endTone();
        QCOMPARE(f.output.tones.size(), std::size_t(2));
        QVERIFY(f.status()->isHidden());
        f.output.endTone();
        QCOMPARE(f.output.tones.size(), std::size_t(2));
        QVERIFY(!f.status()->isHidden());
    }

    void waveOptionSetsToneLength_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("lengthMs");
        QTest::newRow("sawtooth") << "RadioButton1" << 10;
        QTest::newRow("sine") << "RadioButton2" << 150;
        QTest::newRow("square") << "RadioButton3" << 300;
        QTest::newRow("triangle") << "CheckBox1" << 406;
    }

    void waveOptionSetsToneLength()
    {
        QFETCH(QString, option);
        QFETCH(int, lengthMs);
        Form f;
        QTest::mouseClick(f.control(qPrintable(option)), Qt::LeftButton);
        f.light();
        f.tick();
        QCOMPARE(f.output.tones.at(0).lengthMs, lengthMs);
    }

    // Settings reach the tones only when the light button is pressed.
    void settingsTakeEffectOnLighting()
    {
        Form f;
        f.light();
        f.tick();
        QTest::mouseClick(f.control("CheckBox1"), Qt::LeftButton);
        f.control<QSlider>("TrackBar1")->setFocus();
        QTest::keyClick(f.control("TrackBar1"), Qt::Key_End);
        QCOMPARE(f.readout(), QStringLiteral("30000"));
        f.tick();
        QCOMPARE(f.output.tones.at(1).frequencyHz, 13156);
        QCOMPARE(f.output.tones.at(1).lengthMs, 10);
        f.light();
        f.tick();
        QCOMPARE(f.output.tones.at(2).frequencyHz, 600 * 65 + 4305); // the read-out says 30000
        QCOMPARE(f.output.tones.at(2).lengthMs, 406);
    }

    void sameIntervalKeepsThePeriod()
    {
        Form f;
        f.light(); // on with 1000 ms, then 300 ms: two fresh periods
        QCOMPARE(f.timer.starts, 2);
        f.light();
        QCOMPARE(f.timer.starts, 2);
        f.setInterval(QStringLiteral("$12C"));
        f.light();
        QCOMPARE(f.timer.starts, 2);
        f.setInterval(QStringLiteral("400"));
        f.light();
        QCOMPARE(f.timer.starts, 3);
        QCOMPARE(f.timer.interval, milliseconds(400));
    }

    void intervalZeroLightsWithoutTicks()
    {
        Form f;
        f.setInterval(QStringLiteral("0"));
        f.light();
        QCOMPARE(f.status()->text(), lit);
        QVERIFY(!f.timer.running);
        f.timer.fire();
        QVERIFY(f.output.tones.empty());
    }

    // The offsets carry on across extinguishing; the output may let go of the device.
    void extinguishAndRelight()
    {
        Form f;
        f.light();
        f.tick();
        f.tick();
        f.click("Button4");
        QVERIFY(!f.timer.running);
        QCOMPARE(f.status()->text(), out);
        QCOMPARE(f.statusColor(), red);
        QCOMPARE(f.output.releases, 1);
        QVERIFY(f.status()->isHidden() == false);
        f.light();
        f.tick();
        QCOMPARE(f.frequencies(), (QList<int> {13000, 13156, 17305}));
    }

    // The tone that sounds finishes and blinks; none follows. Light and extinguish leave the
    // blink where it is.
    void extinguishWhileAToneSounds()
    {
        Form f;
        f.light();
        f.timer.fire();
        f.timer.fire(); // merged, pending
        f.click("Button4");
        f.output.endTone();
        QCOMPARE(f.output.tones.size(), std::size_t(1));
        QVERIFY(f.status()->isHidden());
        QCOMPARE(f.status()->text(), out);
        f.light();
        QVERIFY(f.status()->isHidden());
        QCOMPARE(f.status()->text(), lit);
        f.tick();
        QVERIFY(!f.status()->isHidden());
    }

    // A text that is not an integer is reported and changes nothing: not the timer, the tone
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
        const int startsBefore = f.timer.starts;
        const QString statusBefore = f.status()->text();
        const QColor colorBefore = f.statusColor();
        QTest::mouseClick(f.control("CheckBox1"), Qt::LeftButton);
        f.control<QSlider>("TrackBar1")->setValue(500);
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
        QCOMPARE(f.timer.running, litBefore);
        QCOMPARE(f.timer.starts, startsBefore);
        QCOMPARE(f.status()->text(), statusBefore);
        QCOMPARE(f.statusColor(), colorBefore);
        f.tick();
        if (litBefore) {
            QCOMPARE(f.output.tones.back().lengthMs, 10);
            QCOMPARE(f.output.tones.back().frequencyHz, 13000 + 156);
        } else {
            QVERIFY(f.output.tones.empty());
        }
    }

    void timerRefusedIsReported()
    {
        Form f;
        f.timer.available = false;
        ModalBoxCatcher catcher;
        f.light();
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].text, QStringLiteral("Not enough timers available."));
        QCOMPARE(f.status()->text(), out);
    }

    // With the real timer: ticks keep coming, and tones keep sounding, while an error box is open.
    void ticksGoOnWhileABoxIsOpen()
    {
        QtPeriodicTimer periodic;
        RecordingToneOutput output;
        RecordingUrlOpener opener;
        TForm1 form(output, opener, periodic);
        connect(
            &output, &ToneOutput::toneEnded, &output, [] {}, Qt::QueuedConnection);
        auto *edit = form.findChild<QLineEdit *>(QStringLiteral("Edit1"));
        edit->setText(QStringLiteral("20"));
        QTest::mouseClick(form.findChild<QWidget *>(QStringLiteral("Button1")), Qt::LeftButton);
        edit->setText(QStringLiteral("abc"));
        std::size_t tonesWhileOpen = 0;
        ModalBoxCatcher catcher([&] {
            for (int i = 0; i < 100 && output.tones.size() < 3; ++i) {
                QTest::qWait(20);
                if (output.sounding)
                    output.endTone();
            }
            tonesWhileOpen = output.tones.size();
        });
        QTest::mouseClick(form.findChild<QWidget *>(QStringLiteral("Button1")), Qt::LeftButton);
        QCOMPARE(catcher.boxes.size(), 1);
        QVERIFY(tonesWhileOpen >= 3);
    }

    void readoutsFollowTheirControls()
    {
        Form f;
        auto *slider = f.control<QSlider>("TrackBar1");
        QCOMPARE(f.readout(), QStringLiteral("10000"));
        QTest::keyClick(slider, Qt::Key_Home);
        QCOMPARE(f.readout(), QStringLiteral("50"));
        f.control<QLabel>("Label5")->setText(QStringLiteral("?"));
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
        QCOMPARE(f.control<QLabel>("Label5")->size(), f.control<QLabel>("Label5")->sizeHint());

        auto *edit = f.control<QLineEdit>("Edit1");
        f.clickArrow(UpDown::Button::Up);
        QCOMPARE(edit->text(), QStringLiteral("310"));
        f.clickArrow(UpDown::Button::Down);
        f.clickArrow(UpDown::Button::Down);
        QCOMPARE(edit->text(), QStringLiteral("290"));
        QTest::keyClicks(edit, QStringLiteral("1234")); // typing does not move the arrows
        f.clickArrow(UpDown::Button::Up);
        QCOMPARE(edit->text(), QStringLiteral("300"));

        auto *upDown = f.control<UpDown>("UpDown1");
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
        f.click("Button2");
        f.click("Button2");
        QCOMPARE(f.opener.opened.size(), std::size_t(2));
        QCOMPARE(f.opener.opened[0], QUrl(QString::fromLatin1(HomePageAddress)));
        QVERIFY(!f.form->isHidden() || !f.form->isVisible());
    }

    // However the window closes, and in whatever state, the home page opens exactly once, as
    // the window goes.
    void closingOpensTheHomePageOnce_data()
    {
        QTest::addColumn<bool>("exitButton");
        QTest::addColumn<int>("state"); // 0 out, 1 lit, 2 lit with a tone sounding
        for (const bool exitButton : {true, false}) {
            for (const int state : {0, 1, 2}) {
                const char *states[] = {"out", "lit", "tone sounding"};
                QTest::addRow("%s, %s", exitButton ? "exit button" : "close request", states[state])
                    << exitButton << state;
            }
        }
    }

    void closingOpensTheHomePageOnce()
    {
        QFETCH(bool, exitButton);
        QFETCH(int, state);
        Form f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        if (state >= 1)
            f.light();
        if (state == 2)
            f.timer.fire();
        if (exitButton)
            f.click("Button3");
        else
            f.form->close(); // what the close box, Alt+F4 and the system menu send
        QVERIFY(!f.form->isVisible());
        QVERIFY(f.opener.opened.empty());
        f.form.reset();
        QCOMPARE(f.opener.opened.size(), std::size_t(1));
        QCOMPARE(f.opener.opened[0], QUrl(QString::fromLatin1(HomePageAddress)));
    }
};

QTEST_MAIN(TestFormBehaviour)
#include "tst_formbehaviour.moc"
