// Draws Quenvo's pictures: the mosquito shown in the main window and the application icons.
//
//   draw_assets <picture-directory> <icon-directory>
//
// Writes mosquito.bmp (91 x 91, 24-bit, on the transparency key colour) for the window, and
// icon-48.png, icon-64.png, icon-128.png and icon-256.png (RGBA) for the application. Everything is
// drawn from vector shapes, so the same drawing code makes every size. scripts/draw-assets builds
// and runs this program.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRadialGradient>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace {

// The window treats pixels of exactly this colour as transparent.
constexpr QRgb keyColour = 0xfff4f6fc; // RGB (244, 246, 252)

constexpr int bitmapSize = 91;
// The window shows only the top-left part of the bitmap; the mosquito stays inside it.
constexpr int bitmapDrawnSize = 78;

const QColor bodyColour(74, 59, 53);
const QColor bodyEdgeColour(40, 31, 28);
const QColor bandColour(196, 182, 168);
const QColor legColour(52, 41, 37);
const QColor farLegColour(112, 98, 92);
const QColor wingFill(168, 208, 242, 140);
const QColor wingEdge(82, 132, 186, 220);
const QColor cheekColour(240, 128, 140, 110);

// The mosquito is drawn in a 100 x 100 unit box, facing left. The painter's transform maps that box
// onto the pixels; knowing the scale keeps thin lines from getting thinner than about a pixel.
class MosquitoPainter
{
public:
    MosquitoPainter(QPainter &painter, double pixelsPerUnit)
        : m_painter(painter), m_scale(pixelsPerUnit)
    { }

    void draw()
    {
        m_painter.setRenderHint(QPainter::Antialiasing, true);
        drawWing(QPointF(45, 40), -62, 38, 0.8);
        drawFarLegs();
        drawAbdomen();
        drawThorax();
        drawNearLegs();
        drawProboscis();
        drawAntennae();
        drawHead();
        drawWing(QPointF(47, 41), -38, 46, 1.0);
    }

private:
    // A line width in units, kept at least `minPixels` wide on the output.
    [[nodiscard]] double lineWidth(double units, double minPixels = 1.0) const
    {
        return std::max(units, minPixels / m_scale);
    }

    static QPen roundPen(const QColor &colour, double width)
    {
        return {colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin};
    }

    // A leg from the hip through the knee and ankle to the foot, with softly rounded joints.
    void drawLeg(std::initializer_list<QPointF> joints, const QColor &colour, double width)
    {
        const QPointF *pt = joints.begin();
        QPainterPath path(pt[0]);
        path.quadTo(pt[1], (pt[1] + pt[2]) / 2);
        path.quadTo(pt[2], pt[3]);
        m_painter.setPen(roundPen(colour, lineWidth(width)));
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawPath(path);
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(colour);
        const double foot = lineWidth(width) * 0.9;
        m_painter.drawEllipse(pt[3], foot, foot);
    }

    void drawFarLegs()
    {
        drawLeg({{37, 52}, {28, 52}, {20, 67}, {15, 81}}, farLegColour, 1.5);
        drawLeg({{43, 54}, {52, 61}, {53, 76}, {55, 90}}, farLegColour, 1.5);
        drawLeg({{46, 52}, {64, 51}, {78, 64}, {91, 74}}, farLegColour, 1.5);
    }

    void drawNearLegs()
    {
        drawLeg({{38, 54}, {24, 56}, {16, 74}, {10, 90}}, legColour, 1.9);
        drawLeg({{42, 55}, {37, 66}, {40, 80}, {36, 95}}, legColour, 1.9);
        drawLeg({{47, 54}, {63, 58}, {70, 75}, {78, 91}}, legColour, 1.9);
    }

    // The long striped abdomen, pointing back and a little up from the thorax.
    void drawAbdomen()
    {
        m_painter.save();
        m_painter.translate(48, 49);
        m_painter.rotate(-20);
        constexpr double length = 46;
        QPainterPath shape(QPointF(0, -6));
        shape.cubicTo(QPointF(14, -9), QPointF(32, -6), QPointF(length, -1.6));
        shape.quadTo(QPointF(length + 2.2, 0), QPointF(length, 1.6));
        shape.cubicTo(QPointF(32, 6.5), QPointF(14, 9.5), QPointF(0, 6.5));
        shape.closeSubpath();

        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(bodyColour);
        m_painter.drawPath(shape);

        m_painter.save();
        m_painter.setClipPath(shape);
        m_painter.setBrush(bandColour);
        for (double x : {12.0, 20.5, 28.5, 36.0})
            m_painter.drawRect(QRectF(x, -12, 2.6, 24));
        m_painter.restore();

        m_painter.setPen(roundPen(bodyEdgeColour, lineWidth(1.1)));
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawPath(shape);
        m_painter.restore();
    }

    void drawThorax()
    {
        m_painter.save();
        m_painter.translate(40, 47);
        m_painter.rotate(-12);
        m_painter.setPen(roundPen(bodyEdgeColour, lineWidth(1.1)));
        m_painter.setBrush(bodyColour);
        m_painter.drawEllipse(QPointF(0, 0), 11.5, 8.5);
        // A soft highlight on the back.
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(QColor(255, 255, 255, 45));
        m_painter.drawEllipse(QPointF(-1, -4), 6.5, 2.6);
        m_painter.restore();
    }

    void drawHead()
    {
        m_painter.setPen(roundPen(bodyEdgeColour, lineWidth(1.1)));
        m_painter.setBrush(bodyColour);
        m_painter.drawEllipse(QPointF(24, 40), 11.5, 11);

        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(cheekColour);
        m_painter.drawEllipse(QPointF(28, 47.5), 3.4, 2.3);

        // A big friendly eye, looking forward.
        const QPointF eye(20, 38);
        m_painter.setPen(roundPen(bodyEdgeColour, lineWidth(0.9)));
        m_painter.setBrush(QColor(255, 255, 255));
        m_painter.drawEllipse(eye, 7.2, 7.6);
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(QColor(24, 22, 30));
        m_painter.drawEllipse(eye + QPointF(-2.2, 0.7), 4.2, 4.5);
        m_painter.setBrush(QColor(255, 255, 255));
        m_painter.drawEllipse(eye + QPointF(-3.6, -0.9), 1.5, 1.5);
    }

    // The long thin mouth part, pointing down and forward.
    void drawProboscis()
    {
        QPainterPath path(QPointF(15, 47));
        path.cubicTo(QPointF(10, 52), QPointF(5, 59), QPointF(1, 68));
        m_painter.setPen(roundPen(legColour, lineWidth(2.0, 1.2)));
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawPath(path);
    }

    // Two feathery antennae: a curved stalk with short hairs along it.
    void drawAntennae()
    {
        drawAntenna(QPointF(19, 31), QPointF(17, 19), QPointF(7, 12));
        drawAntenna(QPointF(25, 30), QPointF(26, 18), QPointF(18, 8));
    }

    void drawAntenna(QPointF root, QPointF bend, QPointF tip)
    {
        QPainterPath stalk(root);
        stalk.quadTo(bend, tip);
        m_painter.setPen(roundPen(legColour, lineWidth(1.3)));
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawPath(stalk);

        m_painter.setPen(roundPen(legColour, lineWidth(0.8, 0.6)));
        for (double t : {0.3, 0.42, 0.54, 0.66, 0.78, 0.9}) {
            const QPointF at = stalk.pointAtPercent(t);
            const double angle = stalk.angleAtPercent(t); // degrees, counter-clockwise
            const double hair = 3.0 * (1.15 - t * 0.6);
            for (double side : {-1.0, 1.0}) {
                // Hairs sweep back towards the head.
                QLineF line = QLineF::fromPolar(hair, angle + 180 + side * 50);
                m_painter.drawLine(at, at + (line.p2() - line.p1()));
            }
        }
    }

    // A translucent wing: a long leaf from `root` at `angle` degrees (clockwise from pointing
    // right), with a few veins.
    void drawWing(QPointF root, double angle, double length, double opacity)
    {
        m_painter.save();
        m_painter.translate(root);
        m_painter.rotate(angle);
        m_painter.setOpacity(opacity);
        QPainterPath leaf(QPointF(0, 0));
        leaf.cubicTo(QPointF(length * 0.25, -9), QPointF(length * 0.8, -10), QPointF(length, -2));
        leaf.cubicTo(QPointF(length * 1.05, 2), QPointF(length * 0.75, 8), QPointF(0, 0));
        m_painter.setPen(roundPen(wingEdge, lineWidth(1.0)));
        m_painter.setBrush(wingFill);
        m_painter.drawPath(leaf);

        QColor vein = wingEdge;
        vein.setAlpha(120);
        m_painter.setPen(roundPen(vein, lineWidth(0.7, 0.6)));
        m_painter.setBrush(Qt::NoBrush);
        QPainterPath veins(QPointF(2, 0));
        veins.quadTo(QPointF(length * 0.5, -4), QPointF(length * 0.92, -3));
        veins.moveTo(QPointF(length * 0.3, -2));
        veins.quadTo(QPointF(length * 0.55, 1), QPointF(length * 0.8, 1.5));
        m_painter.drawPath(veins);
        m_painter.restore();
    }

    QPainter &m_painter;
    double m_scale; // pixels per unit
};

// Paints the mosquito with its 100-unit box scaled to `pixelsPerUnit` and its top-left corner
// at `origin`.
void paintMosquito(QPainter &painter, QPointF origin, double pixelsPerUnit)
{
    painter.save();
    painter.translate(origin);
    painter.scale(pixelsPerUnit, pixelsPerUnit);
    MosquitoPainter(painter, pixelsPerUnit).draw();
    painter.restore();
}

// The part of the 100-unit box that the mosquito really covers, found by drawing it large.
QRectF mosquitoBounds()
{
    constexpr int pixelsPerUnit = 4;
    QImage probe(100 * pixelsPerUnit, 100 * pixelsPerUnit, QImage::Format_ARGB32_Premultiplied);
    probe.fill(Qt::transparent);
    {
        QPainter painter(&probe);
        paintMosquito(painter, QPointF(0, 0), pixelsPerUnit);
    }
    int left = probe.width(), top = probe.height(), right = -1, bottom = -1;
    for (int y = 0; y < probe.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(probe.constScanLine(y));
        for (int x = 0; x < probe.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    const double unit = 1.0 / pixelsPerUnit;
    return {left * unit, top * unit, (right + 1 - left) * unit, (bottom + 1 - top) * unit};
}

enum class Placement { TopLeft, Centred };

// Paints the mosquito as large as fits in `target`.
void paintMosquitoIn(QPainter &painter, const QRectF &target, Placement placement)
{
    const QRectF bounds = mosquitoBounds();
    const double pixelsPerUnit
        = std::min(target.width() / bounds.width(), target.height() / bounds.height());
    QPointF origin = target.topLeft() - bounds.topLeft() * pixelsPerUnit;
    if (placement == Placement::Centred) {
        const QSizeF spare = target.size() - bounds.size() * pixelsPerUnit;
        origin += QPointF(spare.width(), spare.height()) / 2;
    }
    paintMosquito(painter, origin, pixelsPerUnit);
}

// Lays `drawing` (with alpha) over the key colour. Pixels the drawing leaves untouched or barely
// touches become exactly the key; drawn pixels that happen to blend to the key are nudged off it.
QImage onKeyColour(const QImage &drawing)
{
    // Edge pixels fainter than this would only make a pale fringe; they count as background.
    constexpr int faintestDrawn = 16;
    const QColor key = QColor::fromRgb(keyColour);
    QImage out(drawing.size(), QImage::Format_RGB32);
    for (int y = 0; y < drawing.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(drawing.constScanLine(y));
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < drawing.width(); ++x) {
            const QRgb src = in[x]; // premultiplied
            const int a = qAlpha(src);
            if (a < faintestDrawn) {
                line[x] = keyColour;
                continue;
            }
            auto blend = [a](int premultiplied, int back) {
                return premultiplied + (back * (255 - a) + 127) / 255;
            };
            QRgb mixed = qRgb(blend(qRed(src), key.red()), blend(qGreen(src), key.green()),
                              blend(qBlue(src), key.blue()));
            if (mixed == keyColour)
                mixed = qRgb(key.red(), key.green(), key.blue() - 1);
            line[x] = mixed;
        }
    }
    return out;
}

QImage drawBitmap()
{
    QImage drawing(bitmapSize, bitmapSize, QImage::Format_ARGB32_Premultiplied);
    drawing.fill(Qt::transparent);
    {
        QPainter painter(&drawing);
        // A pixel's margin leaves room for antialiased edges.
        paintMosquitoIn(painter, QRectF(1, 1, bitmapDrawnSize - 2, bitmapDrawnSize - 2),
                        Placement::TopLeft);
    }
    return onKeyColour(drawing).convertToFormat(QImage::Format_RGB888);
}

// The icon: the mosquito on a soft round badge.
QImage drawIcon(int size)
{
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing, true);

    const QPointF centre(size / 2.0, size / 2.0);
    const double radius = size * 0.47;
    QRadialGradient glow(centre - QPointF(radius * 0.3, radius * 0.35), radius * 1.4);
    glow.setColorAt(0.0, QColor(255, 255, 255));
    glow.setColorAt(0.6, QColor(226, 238, 250));
    glow.setColorAt(1.0, QColor(186, 210, 236));
    painter.setPen(QPen(QColor(120, 150, 190), std::max(1.0, size / 64.0)));
    painter.setBrush(glow);
    painter.drawEllipse(centre, radius, radius);

    const double side = size * 0.8;
    paintMosquitoIn(painter, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side),
                    Placement::Centred);
    painter.end();
    return icon.convertToFormat(QImage::Format_ARGB32);
}

bool save(const QImage &image, const QString &path, const char *format)
{
    if (image.save(path, format))
        return true;
    std::fprintf(stderr, "draw_assets: could not write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: draw_assets <picture-directory> <icon-directory>\n");
        return 2;
    }
    const QDir pictures(QString::fromLocal8Bit(argv[1]));
    const QDir icons(QString::fromLocal8Bit(argv[2]));
    bool ok = save(drawBitmap(), pictures.filePath(QStringLiteral("mosquito.bmp")), "BMP");
    for (int size : {48, 64, 128, 256})
        ok = save(drawIcon(size), icons.filePath(QStringLiteral("icon-%1.png").arg(size)), "PNG")
            && ok;
    return ok ? 0 : 1;
}
