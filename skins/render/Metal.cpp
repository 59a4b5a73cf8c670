/*
 * A kit for drawing brushed and polished metal. Gradient builders return brushes, path builders
 * return shapes to fill or clip with, and the painting functions add grain, bevels and drilled
 * holes. The grain comes from a repeatable noise function instead of a random generator, so equal
 * arguments draw equal pictures. Each painting function saves and restores the painter, so a
 * caller's pen, brush and clip survive the call.
 */
#include "Metal.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <cstdint>

namespace Metal {

// `b` serves as a channel: the callers here pass 0 to 3 to draw independent values for the same
// line. The arithmetic is unsigned, so overflow wraps in a defined way and negative arguments work
// too.
qreal noise(int a, int b, int seed)
{
    // A small integer hash (lowbias32), fixed so that renders are reproducible everywhere.
    std::uint32_t h = std::uint32_t(a) * 0x9E3779B1u ^ std::uint32_t(b) * 0x85EBCA77u ^
                      std::uint32_t(seed) * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    // The low 24 bits divided by 2^24 give a value from 0 up to, but not including, 1.
    return (h & 0xFFFFFF) / qreal(0x1000000);
}

// Blends all four channels linearly, alpha included: `t` 0 gives `a`, 1 gives `b`. Keep `t` within
// 0 to 1, as nothing clamps it.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(
        a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

QLinearGradient chrome(QPointF from, QPointF to)
{
    QLinearGradient g(from, to);
    g.setColorAt(0.00, QColor(0xB8, 0xC0, 0xC9));
    g.setColorAt(0.18, QColor(0xF4, 0xF7, 0xFA));
    g.setColorAt(0.46, QColor(0xC9, 0xD0, 0xD8));
    // The steep fall from light to dark between 0.46 and 0.53 reads as a reflected horizon and
    // makes the surface look polished.
    g.setColorAt(0.53, QColor(0x6E, 0x77, 0x82));
    g.setColorAt(0.62, QColor(0x9A, 0xA3, 0xAD));
    g.setColorAt(0.86, QColor(0xDD, 0xE2, 0xE7));
    g.setColorAt(1.00, QColor(0x8A, 0x93, 0x9D));
    return g;
}

// `turn` is the start angle in degrees, counter-clockwise from three o'clock. The first and last
// stops match so that no seam appears there.
QConicalGradient chromeCone(QPointF centre, qreal turn)
{
    QConicalGradient g(centre, turn);
    g.setColorAt(0.00, QColor(0xE9, 0xED, 0xF1));
    g.setColorAt(0.10, QColor(0xA4, 0xAD, 0xB7));
    g.setColorAt(0.22, QColor(0xF6, 0xF8, 0xFA));
    g.setColorAt(0.33, QColor(0x86, 0x8F, 0x9A));
    g.setColorAt(0.45, QColor(0xCF, 0xD5, 0xDC));
    g.setColorAt(0.58, QColor(0x9C, 0xA5, 0xAF));
    g.setColorAt(0.70, QColor(0xF2, 0xF5, 0xF8));
    g.setColorAt(0.82, QColor(0x7E, 0x88, 0x93));
    g.setColorAt(0.92, QColor(0xC4, 0xCB, 0xD3));
    g.setColorAt(1.00, QColor(0xE9, 0xED, 0xF1));
    return g;
}

// Rows run one pixel past the right side and may do so at the bottom, and rounded corners are
// ignored, so the caller has to clip to its shape first.
void brushStraight(QPainter& p, const QRectF& area, int seed, int strength)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int y = int(area.top()); y < int(area.bottom()) + 1; ++y) {
        const qreal n = noise(y, 0, seed);
        // Values near 0.5 almost vanish and the extremes are strongest: with strength 40, noise
        // 0.75 gives a light line of alpha 20 and 0.25 a dark one of the same alpha.
        const int alpha = int(strength * std::abs(n - 0.5) * 2);
        // Each line fades out towards one end, so the grain never lines up into stripes.
        const bool light = n >= 0.5;
        const QColor colour = light ? QColor(0xFE, 0xFE, 0xFE, alpha) : QColor(0, 0, 0, alpha);
        QLinearGradient fade(area.left(), 0, area.right(), 0);
        QColor faded = colour;
        faded.setAlpha(int(alpha * noise(y, 1, seed)));
        const bool fadesRight = noise(y, 2, seed) < 0.5;
        fade.setColorAt(0.0, fadesRight ? colour : faded);
        fade.setColorAt(1.0, fadesRight ? faded : colour);
        p.setPen(QPen(QBrush(fade), 1));
        p.drawLine(QPointF(area.left(), y + 0.5), QPointF(area.right() + 1, y + 0.5));
    }
    p.restore();
}

void brushTurned(QPainter& p, QPointF centre, qreal from, qreal to, int seed, int strength)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    int step = 0;
    // Circles lie 0.75 pixels apart with a 0.6 pen. Noise is looked up by step number, not by
    // radius, so changing `from` moves the pattern along with it.
    for (qreal r = from; r < to; r += 0.75, ++step) {
        const qreal n = noise(step, 3, seed);
        const int alpha = int(strength * std::abs(n - 0.5) * 2);
        p.setPen(QPen(n < 0.5 ? QColor(0, 0, 0, alpha) : QColor(0xFE, 0xFE, 0xFE, alpha), 0.6));
        p.drawEllipse(centre, r, r);
    }
    p.restore();
}

// Paints three discs, each hiding most of the one before, so only thin crescents of the first two
// remain. The offsets are fixed and don't grow with the radius, which keeps the lip equally thin
// on small and large holes.
void hole(QPainter& p, QPointF centre, qreal radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The light lip: a crescent of bright metal at the lower right.
    p.setBrush(QColor(0xF2, 0xF4, 0xF6));
    p.drawEllipse(centre + QPointF(0.6, 0.6), radius + 0.4, radius + 0.4);
    p.setBrush(QColor(0x5A, 0x60, 0x68));
    p.drawEllipse(centre - QPointF(0.4, 0.4), radius + 0.4, radius + 0.4);
    QRadialGradient well(centre + QPointF(0.7, 0.9), radius * 1.2, centre - QPointF(0.8, 0.8));
    well.setColorAt(0.0, QColor(0x3C, 0x42, 0x4A));
    well.setColorAt(0.6, QColor(0x1C, 0x1F, 0x24));
    well.setColorAt(1.0, QColor(0x10, 0x12, 0x15));
    p.setBrush(well);
    p.drawEllipse(centre, radius, radius);
    p.restore();
}

// `bounds` should be the path's bounding rectangle, since its corners place the light and the
// shadow. On a square the other two corners fall at 0.5, in the clear stretch between the stops,
// so the bevel fades out there.
void bevel(QPainter& p, const QPainterPath& path, const QRectF& bounds, qreal width, int lightAlpha,
           int darkAlpha)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(path, Qt::IntersectClip);
    QLinearGradient g(bounds.topLeft(), bounds.bottomRight());
    g.setColorAt(0.0, QColor(0xFE, 0xFE, 0xFE, lightAlpha));
    g.setColorAt(0.45, QColor(0xFE, 0xFE, 0xFE, 0));
    g.setColorAt(0.55, QColor(0, 0, 0, 0));
    g.setColorAt(1.0, QColor(0, 0, 0, darkAlpha));
    // Doubled because the clip cuts off the outer half of the stroke.
    p.strokePath(path, QPen(QBrush(g), 2 * width));
    p.restore();
}

// Runs clockwise from the top edge. arcTo() takes a box of twice the radius and counts angles
// counter-clockwise, hence the negative sweeps. Two radii on one side must not add up to more than
// its length, or the edges would run backwards.
QPainterPath roundedRect(const QRectF& r, qreal topLeft, qreal topRight, qreal bottomRight,
                         qreal bottomLeft)
{
    QPainterPath path;
    path.moveTo(r.left() + topLeft, r.top());
    path.lineTo(r.right() - topRight, r.top());
    path.arcTo(r.right() - 2 * topRight, r.top(), 2 * topRight, 2 * topRight, 90, -90);
    path.lineTo(r.right(), r.bottom() - bottomRight);
    path.arcTo(r.right() - 2 * bottomRight, r.bottom() - 2 * bottomRight, 2 * bottomRight,
               2 * bottomRight, 0, -90);
    path.lineTo(r.left() + bottomLeft, r.bottom());
    path.arcTo(r.left(), r.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft, 270, -90);
    path.lineTo(r.left(), r.top() + topLeft);
    path.arcTo(r.left(), r.top(), 2 * topLeft, 2 * topLeft, 180, -90);
    path.closeSubpath();
    return path;
}

QPainterPath strokeOf(const QPainterPath& path, qreal width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path).simplified();
}

} // namespace Metal
