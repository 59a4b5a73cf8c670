#include "PlateSkin.h"

#include "KeyedCanvas.h"
#include "Metal.h"

#include <QPainter>

namespace {

// Areas in pixels; a rectangle covers its first to its last pixel column and row.
QRectF pixels(int left, int top, int right, int bottom)
{
    return QRectF(left, top, right - left + 1, bottom - top + 1);
}

const QRectF kPlate = pixels(8, 13, 293, 169);
constexpr qreal kPlateRadius = 12.0;
const QRectF kTopStrip = pixels(38, 23, 263, 39);
const QRectF kBottomStrip = pixels(38, 143, 263, 159);
const QRectF kBezel = pixels(18, 43, 283, 139);
const QRectF kScreen = pixels(24, 54, 278, 133);

const QColor kEdge(0x4A, 0x50, 0x58);
const QColor kScreenTop(181, 247, 255);
const QColor kScreenBottom(146, 198, 255);

QPainterPath rounded(const QRectF& r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

void paintPlate(QPainter& p)
{
    const QPainterPath plate = rounded(kPlate, kPlateRadius);
    QLinearGradient metal(kPlate.topLeft(), kPlate.bottomLeft());
    metal.setColorAt(0.0, QColor(0xCF, 0xD3, 0xD8));
    metal.setColorAt(0.5, QColor(0xB4, 0xBA, 0xC1));
    metal.setColorAt(1.0, QColor(0x98, 0x9F, 0xA8));
    p.setPen(Qt::NoPen);
    p.setBrush(metal);
    p.drawPath(plate);
    p.save();
    p.setClipPath(plate, Qt::IntersectClip);
    Metal::brushStraight(p, kPlate, 7, 46);
    // A broad soft reflection across the metal, as from a window to the upper left.
    QLinearGradient sheen(kPlate.topLeft(), kPlate.topRight());
    sheen.setColorAt(0.00, QColor(0xFE, 0xFE, 0xFE, 0));
    sheen.setColorAt(0.25, QColor(0xFE, 0xFE, 0xFE, 45));
    sheen.setColorAt(0.45, QColor(0xFE, 0xFE, 0xFE, 0));
    sheen.setColorAt(0.80, QColor(0, 0, 0, 18));
    sheen.setColorAt(1.00, QColor(0xFE, 0xFE, 0xFE, 0));
    p.setBrush(sheen);
    p.drawPath(plate);
    p.restore();
    Metal::bevel(p, plate, kPlate, 1.5, 220, 120);
}

void paintStrip(QPainter& p, const QRectF& r)
{
    const QPainterPath strip = rounded(r, 3);
    // A faint shadow cast on the plate below the raised strip.
    p.strokePath(strip.translated(1, 1.5), QPen(QColor(0, 0, 0, 50), 2));
    QLinearGradient face(r.topLeft(), r.bottomLeft());
    face.setColorAt(0.00, QColor(0xF4, 0xF6, 0xF8));
    face.setColorAt(0.15, QColor(0xE2, 0xE6, 0xEA));
    face.setColorAt(0.80, QColor(0xD2, 0xD7, 0xDC));
    face.setColorAt(1.00, QColor(0xA4, 0xAB, 0xB3));
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawPath(strip);
    p.save();
    p.setClipPath(strip, Qt::IntersectClip);
    Metal::brushStraight(p, r.adjusted(0, 3, 0, -3), 13, 18);
    p.restore();
    p.strokePath(strip, QPen(QColor(0x5C, 0x63, 0x6B), 1.0));
}

void paintBezel(QPainter& p)
{
    const QPainterPath bezel = rounded(kBezel, 6);
    QLinearGradient face(kBezel.topLeft(), kBezel.bottomLeft());
    face.setColorAt(0.0, QColor(0xE8, 0xEB, 0xEE));
    face.setColorAt(1.0, QColor(0xC6, 0xCC, 0xD2));
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawPath(bezel);
    Metal::bevel(p, bezel, kBezel, 1.5, 240, 110);
    p.strokePath(bezel, QPen(QColor(0x5C, 0x63, 0x6B), 1.0));
}

void paintScreen(QPainter& p)
{
    const QPainterPath screen = rounded(kScreen, 3);
    // The bezel's edge falls into the recess of the screen.
    p.strokePath(screen, QPen(QColor(0x6A, 0x78, 0x88), 2.0));

    QLinearGradient glass(kScreen.topLeft(), kScreen.bottomLeft());
    glass.setColorAt(0.0, kScreenTop);
    glass.setColorAt(1.0, kScreenBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(glass);
    p.drawPath(screen);

    p.save();
    p.setClipPath(screen, Qt::IntersectClip);
    QRadialGradient depth(kScreen.bottomRight(), 170);
    depth.setColorAt(0.0, QColor(0x2A, 0x5A, 0xD0, 110));
    depth.setColorAt(1.0, QColor(0x2A, 0x5A, 0xD0, 0));
    p.setBrush(depth);
    p.drawPath(screen);

    // The gloss: a soft lighter band below the top edge, curving away to the right.
    QPainterPath sheen;
    sheen.moveTo(kScreen.left(), kScreen.top() + 3);
    sheen.cubicTo(kScreen.left() + 90, kScreen.top() + 3, kScreen.right() - 60, kScreen.top() + 2,
                  kScreen.right(), kScreen.top() + 3);
    sheen.lineTo(kScreen.right(), kScreen.top() + 12);
    sheen.cubicTo(kScreen.right() - 70, kScreen.top() + 22, kScreen.left() + 100,
                  kScreen.top() + 26, kScreen.left(), kScreen.top() + 40);
    sheen.closeSubpath();
    QLinearGradient shine(0, kScreen.top() + 3, 0, kScreen.top() + 40);
    shine.setColorAt(0.0, QColor(0xFE, 0xFE, 0xFE, 110));
    shine.setColorAt(1.0, QColor(0xFE, 0xFE, 0xFE, 10));
    p.setBrush(shine);
    p.drawPath(sheen);
    p.restore();
    p.strokePath(screen, QPen(QColor(0x4C, 0x64, 0x84), 1.0));
}

void paintScrew(QPainter& p, QPoint centrePixel)
{
    const QPointF c = QPointF(centrePixel) + QPointF(0.5, 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(c + QPointF(0.8, 1.0), 5.0, 5.0);
    // A polished dome: the light gathers into a glint at its centre.
    QRadialGradient dome(c, 4.5, c);
    dome.setColorAt(0.0, QColor(0xFA, 0xFB, 0xFC));
    dome.setColorAt(0.35, QColor(0xD8, 0xDD, 0xE2));
    dome.setColorAt(0.8, QColor(0x8C, 0x94, 0x9E));
    dome.setColorAt(1.0, QColor(0x60, 0x68, 0x72));
    p.setBrush(dome);
    p.setPen(QPen(QColor(0x50, 0x57, 0x60), 0.9));
    p.drawEllipse(c, 4.5, 4.5);
}

} // namespace

QImage PlateSkin::render(qreal ratio)
{
    KeyedCanvas canvas(QSize(Width, Height), rounded(kPlate, kPlateRadius), kEdge, ratio);
    {
        QPainter p(&canvas.art());
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(canvas.shape());
        paintPlate(p);
        paintStrip(p, kTopStrip);
        paintStrip(p, kBottomStrip);
        paintBezel(p);
        paintScreen(p);
        for (QPoint screw : ScrewCentres)
            paintScrew(p, screw);
    }
    canvas.drawOutline(1.0);
    for (QPoint screw : ScrewCentres)
        canvas.punch(screw);
    canvas.punch(CurvePinhole);
    return canvas.finish();
}
