/*
 * Checks the window built by WindowFixture against the design table. It covers each control's
 * parent, geometry and text, the widget classes that behaviour depends on, the order of children,
 * the initial values, the window frame, the keyed picture and whether text fits. Most tests work
 * on the unshown window. The frame and picture tests show it and wait for exposure, since window
 * flags and grabs need a realised window. The controls test runs once per entry of
 * design::kControls, so an entry added to that table is checked with no change here.
 */
#include "WindowFixture.h"
#include "ui/HomePageAddress.h"
#include "ui/UpDown.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

using namespace quenvo;
using namespace quenvo::testing;

class TestFormLayout : public QObject
{
    Q_OBJECT

private slots:
    // Every control where the design puts it, under its parent, with its text. At 96 dpi with a
    // 13-pixel text height nothing is scaled.
    void controls_data()
    {
        QTest::addColumn<const design::Control *>("design");
        for (const design::Control *control : design::kControls)
            QTest::newRow(control->name) << control;
    }

    void controls()
    {
        QFETCH(const design::Control *, design);
        WindowFixture f;
        // The design names the parent in Latin-1 and holds the text in UTF-8, so each side is
        // converted before comparing.
        QWidget *control = f.control(*design);
        QCOMPARE(control->parentWidget()->objectName(), QString::fromLatin1(design->parent));
        if (design == &design::Label5) { // sized by its text
            QCOMPARE(control->pos(), design->geometry.topLeft());
            QCOMPARE(control->size(), control->sizeHint());
        } else {
            // Every other control must match its design rectangle exactly, in both position and
            // size.
            QCOMPARE(control->geometry(), design->geometry);
        }
        // A group box shows its text through the title property and every other control through
        // text.
        const QVariant shown = control->property(control->inherits("QGroupBox") ? "title" : "text");
        QCOMPARE(shown.toString(), QString::fromUtf8(design->text));
    }

    // The kinds of control that the window's behaviour relies on.
    void kinds()
    {
        WindowFixture f;
        // inherits compares meta-object class names, which include the namespace, so the two
        // project classes are named as quenvo::KeyedPicture and quenvo::UpDown.
        QVERIFY(f.control(design::Image1)->inherits("quenvo::KeyedPicture"));
        QVERIFY(f.control(design::UpDown1)->inherits("quenvo::UpDown"));
        QVERIFY(f.control(design::GroupBox1)->inherits("QGroupBox"));
        QVERIFY(f.control(design::CheckBox1)->inherits("QRadioButton"));
        for (const design::Control *button :
             {&design::Button1, &design::Button2, &design::Button3, &design::Button4})
            QVERIFY(f.control(*button)->inherits("QPushButton"));
    }

    // Later controls lie on top; the labels and the picture come before the controls that
    // overlap them (Label1 runs under Edit1, Label3 touches Image1).
    void creationOrder()
    {
        WindowFixture f;
        // Only widget children are listed, because children() can also hold non-widget objects.
        // children() keeps the order in which children were added, and the test reads that order
        // as creation order.
        const auto names = [](const QWidget *parent) {
            QStringList list;
            for (const QObject *child : parent->children()) {
                if (child->isWidgetType())
                    list << child->objectName();
            }
            return list;
        };
        // Only the four buttons and the group box sit directly on the window; every other control
        // lives inside GroupBox1.
        QCOMPARE(names(f.window.get()).join(u' '),
                 QStringLiteral("Button1 Button2 Button3 Button4 GroupBox1"));
        QCOMPARE(names(f.control(design::GroupBox1)).join(u' '),
                 QStringLiteral(
                     "Label2 Label5 Label1 Label3 Label4 Label6 Label7 Image1 Label8 "
                     "TrackBar1 UpDown1 Edit1 RadioButton1 RadioButton2 RadioButton3 CheckBox1"));
    }

    void initialState()
    {
        WindowFixture f;
        // The form starts with the coil out: red status text, not hidden. It also starts with
        // Label5 in blue, Label8 bold at 13 pixels and Label1 at 11 pixels.
        QCOMPARE(f.window->windowTitle(), QStringLiteral("Quenvo2008 第五代"));
        QCOMPARE(f.status()->text(), QStringLiteral("熄灭了..."));
        QCOMPARE(f.statusColor(), QColor(255, 0, 0));
        QVERIFY(!f.statusHidden());
        QCOMPARE(f.control<QLabel>(design::Label5)->palette().color(QPalette::WindowText),
                 QColor(0, 0, 255));
        const QFont title = f.control<QLabel>(design::Label8)->font();
        QVERIFY(title.bold());
        QCOMPARE(title.pixelSize(), 13);
        QCOMPARE(f.control<QLabel>(design::Label1)->font().pixelSize(), 11);

        // The slider runs from 1 to 600, starts at 200 with a tick every 10, and shows a
        // pointing-hand cursor. The up-down starts at 300.
        auto *slider = f.control<QSlider>(design::TrackBar1);
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        QCOMPARE(slider->minimum(), 1);
        QCOMPARE(slider->maximum(), 600);
        QCOMPARE(slider->value(), 200);
        QCOMPARE(slider->tickInterval(), 10);
        QCOMPARE(slider->tickPosition(), QSlider::TicksBelow);
        QCOMPARE(slider->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(f.control<UpDown>(design::UpDown1)->position(), 300);
        QVERIFY(f.control<QRadioButton>(design::RadioButton1)->isChecked());
        // Edit1 has no length limit: its maxLength equals the int maximum.
        QCOMPARE(f.control<QLineEdit>(design::Edit1)->maxLength(), std::numeric_limits<int>::max());
        // Nothing has happened yet: the coil is out, the recording sink holds no tones and the
        // opener holds no URLs.
        QVERIFY(!f.coil.lit());
        QVERIFY(f.sink.tones.empty());
        QVERIFY(f.opener.opened.empty());
    }

    // Fixed size, no maximise button.
    void frame()
    {
        WindowFixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        const Qt::WindowFlags flags = f.window->windowFlags();
        // The frame offers minimise and a system menu but no maximise.
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        // Equal size, minimum and maximum fix the window at 293 by 253.
        QCOMPARE(f.window->size(), QSize(293, 253));
        QCOMPARE(f.window->minimumSize(), QSize(293, 253));
        QCOMPARE(f.window->maximumSize(), QSize(293, 253));
    }

    // The picture shows at the control's top-left, cut at 81 x 81; where it has the colour of
    // its bottom-left pixel, the group box shows through.
    void pictureIsKeyedAndCut()
    {
        WindowFixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        auto *group = f.control(design::GroupBox1);
        auto *image = f.control(design::Image1);
        const QRect area(image->pos(), QSize(91, 88)); // the slider starts 88 pixels down
        // Grabbing the area with the picture hidden gives the background that keyed and cut-off
        // pixels must show.
        image->hide();
        // Both grabs and the bitmap are converted to RGB32, so pixels compare as plain values
        // whatever the source formats.
        const QImage behind = group->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        image->show();
        const QImage shown = group->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage picture
            = QImage(QStringLiteral(":/quenvo/mosquito.bmp")).convertToFormat(QImage::Format_RGB32);
        // The bitmap is 91 by 91, larger than the 81 by 81 shown, so the cut is really tested. The
        // key colour is its bottom-left pixel, at row 90.
        QCOMPARE(picture.size(), QSize(91, 91));
        const QRgb key = picture.pixel(0, 90);
        QCOMPARE(QColor(key), QColor(244, 246, 252));

        int keyed = 0;
        int drawn = 0;
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                // A pixel comes from the picture only inside the 81 by 81 cut and where it differs
                // from the key; everywhere else the background must show. For example, at x = 85
                // even a non-key bitmap pixel must not appear.
                const bool inside = x < 81 && y < 81;
                const QRgb expected = inside && picture.pixel(x, y) != key ? picture.pixel(x, y)
                                                                           : behind.pixel(x, y);
                if (shown.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
                // Counts each pixel either as drawn from the picture or as showing the background,
                // so the checks below prove that both cases occurred.
                ++(inside && picture.pixel(x, y) != key ? drawn : keyed);
            }
        }
        QVERIFY(drawn > 500); // there is a mosquito
        QVERIFY(keyed > 500);
    }

    // With the window's font every text fits its fixed-size control: nothing is cut off.
    void noTextIsClipped()
    {
        WindowFixture f;
        // findChildren searches recursively, so controls inside the group box and inside UpDown
        // are included; the UpDown arrows are skipped just below.
        for (QWidget *control : f.window->findChildren<QWidget *>()) {
            if (!control->inherits("QLabel") && !control->inherits("QAbstractButton"))
                continue;
            if (control->parentWidget()->inherits("quenvo::UpDown"))
                continue; // the arrows have no text
            // A push button's hint asks for a minimum width; its text needs only its advance.
            const int needed = control->inherits("QPushButton")
                ? control->fontMetrics().horizontalAdvance(control->property("text").toString()) + 6
                : control->sizeHint().width();
            QVERIFY2(needed <= control->width(), qPrintable(control->objectName()));
            // Each control must also be at least one line of its font tall.
            QVERIFY2(control->fontMetrics().height() <= control->height(),
                     qPrintable(control->objectName()));
        }
    }

    void homePageAddressIsWebAddress()
    {
        // The address constant must parse as a valid URL, and only an http or https scheme passes.
        const QUrl url(QString::fromLatin1(HomePageAddress));
        QVERIFY(url.isValid());
        QVERIFY(url.scheme() == u"http" || url.scheme() == u"https");
    }
};

QTEST_MAIN(TestFormLayout)
#include "tst_formlayout.moc"
