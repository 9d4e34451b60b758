#include "WindowFixture.h"

#include <QProxyStyle>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>

#include <memory>

using namespace quenvo;
using namespace quenvo::testing;

namespace {

// The thumb where the slider's style puts it: where it is drawn and where a press grabs it.
QRect thumbRect(const QSlider *slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    if (slider->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle,
                                           slider);
}

} // namespace

class TestSliderThumb : public QObject
{
    Q_OBJECT

private slots:
    // The thumb is 18 pixels long across the groove, as a track bar's thumb length is measured,
    // and of the style's own size along it. Styles size it by different metrics, so the slider
    // is tried on two of them.
    void thumbLengthIsAcrossTheGroove_data()
    {
        QTest::addColumn<QString>("styleName");
        QTest::newRow("the application's style") << QApplication::style()->name();
        QTest::newRow("windows") << QStringLiteral("windows");
    }

    void thumbLengthIsAcrossTheGroove()
    {
        QFETCH(QString, styleName);
        WindowFixture f;
        auto *slider = f.control<QSlider>(design::TrackBar1);
        auto *style = qobject_cast<QProxyStyle *>(slider->style());
        QVERIFY2(style, "the slider has no style of its own");
        style->setBaseStyle(QStyleFactory::create(styleName));
        const std::unique_ptr<QStyle> plain(QStyleFactory::create(styleName));
        QVERIFY2(plain, qPrintable(styleName));

        const QRect thumb = thumbRect(slider);
        QCOMPARE(thumb.height(), 18);
        QCOMPARE(thumb.width(), plain->pixelMetric(QStyle::PM_SliderLength));
        QVERIFY(slider->rect().contains(thumb));
    }
};

QTEST_MAIN(TestSliderThumb)
#include "tst_sliderthumb.moc"
