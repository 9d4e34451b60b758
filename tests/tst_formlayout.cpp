#include "FormFixture.h"
#include "ui/HomePageAddress.h"
#include "ui/UpDown.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

using namespace quenvo;

class TestFormLayout : public QObject
{
    Q_OBJECT

private slots:
    // Every control where the design puts it, with its text. At 96 dpi with a 13-pixel text
    // height nothing is scaled.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        const auto row = [](const char *name, const char *kind, const char *parent, QRect geometry,
                            const QString &text) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind)
                                << QString::fromLatin1(parent) << geometry << text;
        };
        row("Button1", "QPushButton", "Form1", {8, 216, 60, 24}, "点燃...");
        row("Button2", "QPushButton", "Form1", {152, 216, 60, 24}, "帮 助");
        row("Button3", "QPushButton", "Form1", {224, 216, 60, 24}, "退 出");
        row("Button4", "QPushButton", "Form1", {80, 216, 60, 24}, "熄灭...");
        row("GroupBox1", "QGroupBox", "Form1", {8, 8, 277, 193}, "");
        row("Label2", "QLabel", "GroupBox1", {88, 169, 51, 16}, "熄灭了...");
        row("Label5", "QLabel", "GroupBox1", {80, 80, 0, 0}, "10000"); // sized by its text
        row("Label1", "QLabel", "GroupBox1", {16, 48, 65, 13}, "间隔时间:");
        row("Label3", "QLabel", "GroupBox1", {128, 48, 41, 13}, "(毫秒)");
        row("Label4", "QLabel", "GroupBox1", {16, 80, 65, 13}, "声波频率:");
        row("Label6", "QLabel", "GroupBox1", {120, 80, 41, 13}, "(赫兹)");
        row("Label7", "QLabel", "GroupBox1", {16, 169, 65, 13}, "蚊香状态:");
        row("Image1", "quenvo::KeyedPicture", "GroupBox1", {168, 16, 81, 81}, "");
        row("Label8", "QLabel", "GroupBox1", {16, 17, 145, 16}, "Quenvo－第五代");
        row("TrackBar1", "QSlider", "GroupBox1", {16, 104, 241, 33}, "");
        row("UpDown1", "quenvo::UpDown", "GroupBox1", {108, 44, 18, 19}, "");
        row("Edit1", "QLineEdit", "GroupBox1", {72, 44, 36, 21}, "300");
        row("RadioButton1", "QRadioButton", "GroupBox1", {16, 140, 65, 17}, "锯齿波");
        row("RadioButton2", "QRadioButton", "GroupBox1", {78, 140, 67, 17}, "正弦波");
        row("RadioButton3", "QRadioButton", "GroupBox1", {144, 140, 49, 17}, "方波");
        row("CheckBox1", "QRadioButton", "GroupBox1", {200, 140, 65, 17}, "三角波");
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        FormFixture f;
        auto *control = f.control(qPrintable(name));
        QVERIFY(control->inherits(qPrintable(kind)));
        QCOMPARE(control->parentWidget()->objectName(), parent);
        if (geometry.isEmpty()) {
            QCOMPARE(control->pos(), geometry.topLeft());
            QCOMPARE(control->size(), control->sizeHint());
        } else {
            QCOMPARE(control->geometry(), geometry);
        }
        const QVariant shown = control->property(control->inherits("QGroupBox") ? "title" : "text");
        QCOMPARE(shown.toString(), text);
    }

    // Later controls lie on top; the labels and the picture come before the controls that
    // overlap them (Label1 runs under Edit1, Label3 touches Image1).
    void creationOrder()
    {
        FormFixture f;
        const auto names = [](const QWidget *parent) {
            QStringList list;
            for (const QObject *child : parent->children()) {
                if (child->isWidgetType())
                    list << child->objectName();
            }
            return list;
        };
        QCOMPARE(names(f.form.get()).join(u' '),
                 QStringLiteral("Button1 Button2 Button3 Button4 GroupBox1"));
        QCOMPARE(names(f.control("GroupBox1")).join(u' '),
                 QStringLiteral(
                     "Label2 Label5 Label1 Label3 Label4 Label6 Label7 Image1 Label8 "
                     "TrackBar1 UpDown1 Edit1 RadioButton1 RadioButton2 RadioButton3 CheckBox1"));
    }

    void initialState()
    {
        FormFixture f;
        QCOMPARE(f.form->windowTitle(), QStringLiteral("Quenvo2008 第五代"));
        QCOMPARE(f.status()->text(), QStringLiteral("熄灭了..."));
        QCOMPARE(f.statusColor(), QColor(255, 0, 0));
        QVERIFY(!f.status()->isHidden());
        QCOMPARE(f.control<QLabel>("Label5")->palette().color(QPalette::WindowText),
                 QColor(0, 0, 255));
        const QFont title = f.control<QLabel>("Label8")->font();
        QVERIFY(title.bold());
        QCOMPARE(title.pixelSize(), 13);
        QCOMPARE(f.control<QLabel>("Label1")->font().pixelSize(), 11);

        auto *slider = f.control<QSlider>("TrackBar1");
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        QCOMPARE(slider->minimum(), 1);
        QCOMPARE(slider->maximum(), 600);
        QCOMPARE(slider->value(), 200);
        QCOMPARE(slider->tickInterval(), 10);
        QCOMPARE(slider->tickPosition(), QSlider::TicksBelow);
        QCOMPARE(slider->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(f.control<UpDown>("UpDown1")->position(), 300);
        QVERIFY(f.control<QRadioButton>("RadioButton1")->isChecked());
        QCOMPARE(f.control<QLineEdit>("Edit1")->maxLength(), std::numeric_limits<int>::max());
        QVERIFY(!f.timer.running);
        QVERIFY(f.output.tones.empty());
        QVERIFY(f.opener.opened.empty());
    }

    // Fixed size, no maximise button.
    void frame()
    {
        FormFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        const Qt::WindowFlags flags = f.form->windowFlags();
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QCOMPARE(f.form->size(), QSize(293, 253));
        QCOMPARE(f.form->minimumSize(), QSize(293, 253));
        QCOMPARE(f.form->maximumSize(), QSize(293, 253));
    }

    // The picture shows at the control's top-left, cut at 81 x 81; where it has the colour of
    // its bottom-left pixel, the group box shows through.
    void pictureIsKeyedAndCut()
    {
        FormFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        auto *group = f.control("GroupBox1");
        auto *image = f.control("Image1");
        const QRect area(image->pos(), QSize(91, 88)); // the slider starts 88 pixels down
        image->hide();
        const QImage behind = group->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        image->show();
        const QImage shown = group->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage picture
            = QImage(QStringLiteral(":/quenvo/mosquito.bmp")).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(picture.size(), QSize(91, 91));
        const QRgb key = picture.pixel(0, 90);
        QCOMPARE(QColor(key), QColor(244, 246, 252));

        int keyed = 0;
        int drawn = 0;
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                const bool inside = x < 81 && y < 81;
                const QRgb expected = inside && picture.pixel(x, y) != key ? picture.pixel(x, y)
                                                                           : behind.pixel(x, y);
                if (shown.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
                ++(inside && picture.pixel(x, y) != key ? drawn : keyed);
            }
        }
        QVERIFY(drawn > 500); // there is a mosquito
        QVERIFY(keyed > 500);
    }

    // With the window's font every text fits its fixed-size control: nothing is cut off.
    void noTextIsClipped()
    {
        FormFixture f;
        for (QWidget *control : f.form->findChildren<QWidget *>()) {
            if (!control->inherits("QLabel") && !control->inherits("QAbstractButton"))
                continue;
            if (control->parentWidget()->inherits("quenvo::UpDown"))
                continue; // the arrows have no text
            // A push button's hint asks for a minimum width; its text needs only its advance.
            const int needed = control->inherits("QPushButton")
                ? control->fontMetrics().horizontalAdvance(control->property("text").toString()) + 6
                : control->sizeHint().width();
            QVERIFY2(needed <= control->width(), qPrintable(control->objectName()));
            QVERIFY2(control->fontMetrics().height() <= control->height(),
                     qPrintable(control->objectName()));
        }
    }

    void homePageAddressIsWebAddress()
    {
        const QUrl url(QString::fromLatin1(HomePageAddress));
        QVERIFY(url.isValid());
        QVERIFY(url.scheme() == u"http" || url.scheme() == u"https");
    }
};

QTEST_MAIN(TestFormLayout)
#include "tst_formlayout.moc"
