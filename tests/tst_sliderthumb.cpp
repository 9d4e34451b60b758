#include "WindowFixture.h"

#include <QImage>
#include <QPainter>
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

// The rows the style paints the thumb on, drawn as the slider draws it.
QRect drawnThumb(const QSlider *slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.state |= QStyle::State_Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.subControls = QStyle::SC_SliderHandle;
    QImage image(slider->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    slider->style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, slider);
    painter.end();
    QRect drawn;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                drawn |= QRect(x, y, 1, 1);
        }
    }
    return drawn;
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

    // Drawn as long as it measures, on the rows where a press grabs it.
    void thumbIsDrawnAsLongAsItMeasures_data() { thumbLengthIsAcrossTheGroove_data(); }

    void thumbIsDrawnAsLongAsItMeasures()
    {
        QFETCH(QString, styleName);
        WindowFixture f;
        auto *slider = f.control<QSlider>(design::TrackBar1);
        auto *style = qobject_cast<QProxyStyle *>(slider->style());
        QVERIFY2(style, "the slider has no style of its own");
        style->setBaseStyle(QStyleFactory::create(styleName));

        const QRect drawn = drawnThumb(slider);
        QCOMPARE(drawn.height(), 18);
        QCOMPARE(drawn.top(), thumbRect(slider).top());
    }
};

QTEST_MAIN(TestSliderThumb)
#include "tst_sliderthumb.moc"
