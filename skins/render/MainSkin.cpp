/*
 * Paints the main window's picture from fixed geometry in picture pixels. Small path functions
 * build each part's shape, and both the silhouette and the paint functions call them, so the
 * window's outline and the artwork agree. MainSkin::render() hands the silhouette to a
 * KeyedCanvas, paints the parts from back to front with one clipped painter, then draws the dark
 * outline and returns the keyed picture. The paint functions share that painter: each sets its own
 * pen and brush, and restores any clip it adds.
 */
#include "MainSkin.h"

#include "KeyedCanvas.h"
#include "Metal.h"

#include <QPainter>
#include <QtMath>

namespace {

using Metal::mix;

// The disc and its parts, in picture pixels.
const QPointF kCentre(118.0, 111.0);
constexpr qreal kDiscRadius = 97.5;
// Leaves a rim 10.5 pixels wide, from here to kDiscRadius.
constexpr qreal kRimInner = 87.0;

// The violet-blue panel is a band along the rim; the four buttons sit on its middle line.
constexpr qreal kPanelRadius = 71.0;
// The band covers radii 56 to 86, one pixel short of the rim at 87. Its inner edge also clears the
// housing's rounded upper-left corner by only about one pixel, so widening it makes them collide.
constexpr qreal kPanelWidth = 30.0;
constexpr qreal kPanelFrom = 198.0; // degrees, clockwise from three o'clock
// Round caps of half the band's width lengthen the panel by about 12 degrees at each end, so the
// glass really runs from about 186 to 266 degrees.
constexpr qreal kPanelTo = 254.0;

const QRectF kHousing(71, 61, 147, 143);
// Five pixels inside kHousing on every side, which leaves the visible metal frame.
const QRectF kScreen(76, 66, 137, 133);

const QRectF kTopPlate(130, 15, 41, 41);
const QRectF kSidePlate(25, 110, 36, 51);

// Neighbouring centres are about 21.9 pixels apart, less than the outer diameter of 25, so the
// rings overlap by some 3 pixels and form one connected chain.
const QPointF kRingCentres[] = {{122, 244}, {106, 259}, {90, 274}};
constexpr qreal kRingOuter = 12.5;
constexpr qreal kRingInner = 6.0;

const QPointF kMoonCentre(193, 265);
constexpr qreal kMoonRadius = 48.0;
// The cut's centre lies about 21.9 pixels right of and above the moon's. The crescent is therefore
// thickest at the lower left, 48 + 21.9 - 41 = 28.9 pixels, and open at the upper right, where the
// cut reaches past the moon's edge.
const QPointF kMoonCut(213, 256);
constexpr qreal kMoonCutRadius = 41.0;

const QColor kEdge(0x2C, 0x30, 0x36);

// Picture y grows downwards, so positive angles turn clockwise: 180 is the left side and 270 the
// top. Qt's conical gradients and arcTo() count the other way, so angles can't be carried over
// between them.
QPointF onCircle(QPointF centre, qreal radius, qreal degrees)
{
    const qreal a = qDegreesToRadians(degrees);
    return centre + QPointF(radius * qCos(a), radius * qSin(a));
}

QPainterPath circle(QPointF centre, qreal radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath discPath()
{
    return circle(kCentre, kDiscRadius);
}

QPainterPath hookLine()
{
    // Starts at radius 91, in the middle of the rim, so that the disc painted later hides the root
    // of the curl.
    QPainterPath path(onCircle(kCentre, 91, -50));
    path.cubicTo({193, 36}, {203, 24}, {216, 20});
    path.cubicTo({227, 18}, {234, 27}, {231, 35});
    path.cubicTo({228, 43}, {218, 43}, {216, 36});
    return path;
}

// The curl tapers from the rim to its tip: a chain of overlapping discs shrinking along it.
QPainterPath hookPath()
{
    const QPainterPath line = hookLine();
    QPainterPath hook;
    constexpr int steps = 48;
    for (int i = 0; i <= steps; ++i) {
        const qreal t = qreal(i) / steps;
        // The radius falls from 5.5 at the rim to 3.2 at the tip. Uniting the discs gives a single
        // outline; merely adding them would make the later edge stroke trace every circle.
        hook = hook.united(circle(line.pointAtPercent(t), 5.5 - 2.3 * t));
    }
    return hook;
}

QPainterPath housingPath()
{
    return Metal::roundedRect(kHousing, 33, 34, 30, 12);
}

QPainterPath screenPath()
{
    // The corner radii are 3 to 5 pixels smaller than the housing's, so the frame keeps a nearly
    // even width round the corners.
    return Metal::roundedRect(kScreen, 28, 30, 25, 9);
}

QPainterPath panelPath()
{
    QPainterPath arc(onCircle(kCentre, kPanelRadius, kPanelFrom));
    // One-degree chords are about 1.2 pixels long here and stray from the true arc by less than
    // 0.01 pixel. Both limits are whole degrees, so the last step lands exactly on kPanelTo.
    for (qreal a = kPanelFrom + 1; a <= kPanelTo; a += 1)
        arc.lineTo(onCircle(kCentre, kPanelRadius, a));
    return Metal::strokeOf(arc, kPanelWidth);
}

QPainterPath rodLine()
{
    // The rod starts above the housing's lower edge at y 204 and ends within the first ring, so
    // both parts, painted later, cover its ends.
    QPainterPath path({141, 200});
    path.cubicTo({139, 214}, {131, 223}, {125, 233});
    return path;
}

QPainterPath ringsPath()
{
    // Solid discs: the eyes of the rings are painted dark and stay part of the window.
    QPainterPath path;
    for (QPointF c : kRingCentres)
        path = path.united(circle(c, kRingOuter));
    return path;
}

QPainterPath moonStemPath()
{
    // The top, at y 199, lies under the housing and the bottom, at y 227, under the moon, so
    // neither end shows.
    return Metal::roundedRect(QRectF(170, 199, 11, 28), 4, 4, 4, 4);
}

QPainterPath moonPath()
{
    return circle(kMoonCentre, kMoonRadius).subtracted(circle(kMoonCut, kMoonCutRadius));
}

QPainterPath platePath(const QRectF& r)
{
    return Metal::roundedRect(r, 7, 7, 7, 7);
}

// Every part that reaches beyond the disc has to be listed here, or the clip in render() cuts it
// off and the key colour replaces it. The screen and the panel are left out because they lie
// wholly within the housing and the disc.
QPainterPath silhouette()
{
    QPainterPath shape = discPath();
    for (const QPainterPath& part :
         {hookPath(), housingPath(), platePath(kTopPlate), platePath(kSidePlate),
          Metal::strokeOf(rodLine(), 5), ringsPath(), moonStemPath(), moonPath()})
        shape = shape.united(part);
    return shape;
}

void paintDisc(QPainter& p)
{
    const QPainterPath disc = discPath();
    p.setPen(Qt::NoPen);
    // The face and the rim cover this fill later; it lies behind their antialiased joint, where
    // the dark edge colour would otherwise show through.
    p.setBrush(Metal::chromeCone(kCentre, 28));
    p.drawPath(disc);

    // The face inside the rim: softer turned metal, sunk a little below the rim.
    const QPainterPath face = circle(kCentre, kRimInner);
    QConicalGradient faceCone(kCentre, 215);
    // The first and last stops are equal, here and in the other conical gradients, because a
    // difference would show as a hard radial seam at the start angle.
    faceCone.setColorAt(0.00, QColor(0xE4, 0xE8, 0xEC));
    faceCone.setColorAt(0.12, QColor(0xB0, 0xB8, 0xC1));
    faceCone.setColorAt(0.30, QColor(0xDC, 0xE1, 0xE6));
    faceCone.setColorAt(0.50, QColor(0xF0, 0xF3, 0xF6));
    faceCone.setColorAt(0.64, QColor(0xA2, 0xAB, 0xB5));
    faceCone.setColorAt(0.82, QColor(0xD6, 0xDB, 0xE1));
    faceCone.setColorAt(1.00, QColor(0xE4, 0xE8, 0xEC));
    p.setBrush(faceCone);
    p.drawPath(face);
    p.save();
    // Intersecting keeps the window's clip in force; replacing it would let artwork spill past the
    // silhouette until the restore.
    p.setClipPath(face, Qt::IntersectClip);
    Metal::brushTurned(p, kCentre, 2, kRimInner, 11, 34);
    // The centre is shifted towards the light at the upper left. The radius is 139.2 pixels and
    // the far edge of the face lies at about 0.96 of it, so the shading ends just short of its
    // full darkness.
    QRadialGradient dome(kCentre - QPointF(30, 36), kRimInner * 1.6);
    dome.setColorAt(0.0, QColor(0xFE, 0xFE, 0xFE, 60));
    dome.setColorAt(0.55, QColor(0xFE, 0xFE, 0xFE, 0));
    dome.setColorAt(1.0, QColor(0, 0, 0, 70));
    p.setBrush(dome);
    p.drawPath(face);
    p.restore();

    // The rim is a rolled tube of polished chrome: strong light and dark bands round it, dark
    // at both edges and bright along its crest.
    QPainterPath rim = disc.subtracted(face);
    QConicalGradient rimCone(kCentre, 120);
    rimCone.setColorAt(0.00, QColor(0xF8, 0xFA, 0xFC));
    rimCone.setColorAt(0.08, QColor(0x8E, 0x98, 0xA3));
    rimCone.setColorAt(0.20, QColor(0xEC, 0xF0, 0xF4));
    rimCone.setColorAt(0.34, QColor(0x70, 0x7A, 0x86));
    rimCone.setColorAt(0.45, QColor(0xD6, 0xDC, 0xE2));
    rimCone.setColorAt(0.55, QColor(0xF6, 0xF8, 0xFA));
    rimCone.setColorAt(0.68, QColor(0x7C, 0x86, 0x92));
    rimCone.setColorAt(0.80, QColor(0xC8, 0xCF, 0xD6));
    rimCone.setColorAt(0.90, QColor(0x96, 0xA0, 0xAA));
    rimCone.setColorAt(1.00, QColor(0xF8, 0xFA, 0xFC));
    p.setBrush(rimCone);
    p.drawPath(rim);
    QRadialGradient tube(kCentre, kDiscRadius);
    // About 0.892. The stops derived from it must stay below the fixed one at 0.95, so kRimInner
    // can't grow beyond about 89 without the light and dark bands changing order.
    const qreal inner = kRimInner / kDiscRadius;
    tube.setColorAt(inner - 0.01, QColor(0, 0, 0, 0));
    tube.setColorAt(inner, QColor(0x20, 0x24, 0x2A, 170));
    tube.setColorAt(inner + 0.035, QColor(0xFE, 0xFE, 0xFE, 0));
    tube.setColorAt(0.95, QColor(0xFE, 0xFE, 0xFE, 150));
    tube.setColorAt(0.975, QColor(0, 0, 0, 20));
    tube.setColorAt(1.0, QColor(0, 0, 0, 150));
    p.setBrush(tube);
    // The whole disc can be painted because the gradient is fully transparent up to one pixel
    // inside the rim, so the face keeps its look.
    p.drawPath(disc);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xFE, 0xFE, 0xFE, 170), 0.8));
    p.drawEllipse(kCentre, kRimInner - 1.2, kRimInner - 1.2);
}

void paintHook(QPainter& p)
{
    const QPainterPath hook = hookPath();
    p.setPen(Qt::NoPen);
    QConicalGradient curl(QPointF(222, 31), 90);
    curl.setColorAt(0.00, QColor(0xF2, 0xF5, 0xF8));
    curl.setColorAt(0.25, QColor(0x7C, 0x86, 0x92));
    curl.setColorAt(0.50, QColor(0xD8, 0xDE, 0xE4));
    curl.setColorAt(0.75, QColor(0x9A, 0xA4, 0xAE));
    curl.setColorAt(1.00, QColor(0xF2, 0xF5, 0xF8));
    p.setBrush(curl);
    p.drawPath(hook);
    // A highlight running along the curl's crest.
    p.strokePath(hookLine().translated(-0.8, -0.8),
                 QPen(QColor(0xFE, 0xFE, 0xFE, 120), 1.4, Qt::SolidLine, Qt::RoundCap));
    // Drawn after the highlight so that the dark edge stays unbroken.
    p.strokePath(hook, QPen(QColor(0x3A, 0x40, 0x48, 200), 1.0));
}

void paintHousing(QPainter& p)
{
    const QPainterPath housing = housingPath();
    p.setPen(Qt::NoPen);
    p.setBrush(Metal::chrome(kHousing.topLeft(), kHousing.bottomRight()));
    p.drawPath(housing);
    p.save();
    p.setClipPath(housing, Qt::IntersectClip);
    Metal::brushStraight(p, kHousing, 21, 28);
    p.restore();
    // The edge line below covers the outer half pixel of this bevel, leaving about 1.1 pixels of
    // it visible.
    Metal::bevel(p, housing, kHousing, 1.6, 200, 150);
    p.strokePath(housing, QPen(QColor(0x4A, 0x51, 0x5A), 1.0));
}

// Works from the recess upwards: the glass fill hides the inner half of the lip, so 1.2 pixels of
// it remain around the screen. Everything between save and restore is clipped to the glass.
void paintScreen(QPainter& p)
{
    const QPainterPath screen = screenPath();
    // A dark lip around the glass, as if the glass sat in a recess.
    p.strokePath(screen, QPen(QColor(0x33, 0x3E, 0x4C), 2.4));

    QLinearGradient glass(kScreen.topLeft(), kScreen.bottomLeft());
    glass.setColorAt(0.0, QColor(0xCC, 0xF0, 0xFF));
    glass.setColorAt(0.5, QColor(0xA6, 0xDA, 0xFB));
    glass.setColorAt(1.0, QColor(0x86, 0xBE, 0xF4));
    p.setPen(Qt::NoPen);
    p.setBrush(glass);
    p.drawPath(screen);

    p.save();
    p.setClipPath(screen, Qt::IntersectClip);
    // Deeper blue towards the lower right, where the glass turns away from the light.
    QRadialGradient depth(kScreen.bottomRight(), 120);
    depth.setColorAt(0.0, QColor(0x2C, 0x5C, 0xC8, 120));
    depth.setColorAt(1.0, QColor(0x2C, 0x5C, 0xC8, 0));
    p.setBrush(depth);
    p.drawPath(screen);

    // The glossy highlight: a broad soft sheen over the top, cut off by a gentle curve.
    QPainterPath sheen;
    // The sheen overshoots the screen by 2 pixels at the top and sides, so the clip trims it and
    // its own soft edges don't show there.
    sheen.moveTo(kScreen.left() - 2, kScreen.top() - 2);
    sheen.lineTo(kScreen.right() + 2, kScreen.top() - 2);
    sheen.lineTo(kScreen.right() + 2, kScreen.top() + 16);
    sheen.cubicTo(kScreen.right() - 40, kScreen.top() + 30, kScreen.left() + 50, kScreen.top() + 16,
                  kScreen.left() - 2, kScreen.top() + 44);
    sheen.closeSubpath();
    QLinearGradient shine(kScreen.topLeft(), kScreen.topLeft() + QPointF(0, 40));
    shine.setColorAt(0.0, QColor(0xFE, 0xFE, 0xFE, 190));
    // Beyond 40 pixels the gradient holds its last colour. The sheen reaches 44 pixels down at the
    // left and still has alpha 40 there, which makes its lower curve visible as an edge.
    shine.setColorAt(1.0, QColor(0xFE, 0xFE, 0xFE, 40));
    p.setBrush(shine);
    p.drawPath(sheen);

    // An inner shadow under the top and left edges of the recess.
    p.strokePath(screen, QPen(QColor(0x10, 0x30, 0x60, 70), 5));
    // The clip has to go before the last stroke, or only the inner half of that line would appear.
    p.restore();
    p.strokePath(screen, QPen(QColor(0x2E, 0x3A, 0x48), 1.0));
}

void paintPanel(QPainter& p)
{
    const QPainterPath panel = panelPath();
    p.strokePath(panel, QPen(QColor(0x40, 0x46, 0x50), 2.2));
    QRadialGradient glass(kCentre, kPanelRadius + kPanelWidth / 2);
    // 56 / 86, about 0.651, is the band's inner edge. The middle stop then falls at 0.826, which
    // is radius 71, the band's centre line, and the shades follow the arc because the gradient is
    // centred on the disc.
    const qreal in = (kPanelRadius - kPanelWidth / 2) / (kPanelRadius + kPanelWidth / 2);
    glass.setColorAt(in, QColor(0x2A, 0x1F, 0x86));
    glass.setColorAt((in + 1) / 2, QColor(0x52, 0x45, 0xC8));
    glass.setColorAt(1.0, QColor(0x7A, 0x70, 0xE8));
    p.setPen(Qt::NoPen);
    p.setBrush(glass);
    p.drawPath(panel);

    p.save();
    p.setClipPath(panel, Qt::IntersectClip);
    // A reflected window: a bright streak along the outer half of the band.
    QPainterPath streak(onCircle(kCentre, kPanelRadius + 8, kPanelFrom + 4));
    for (qreal a = kPanelFrom + 5; a <= kPanelTo - 4; a += 1)
        streak.lineTo(onCircle(kCentre, kPanelRadius + 8, a));
    // A wide faint stroke under a narrow stronger one imitates a soft-edged reflection. At radius
    // 79 and width 7 it covers radii 75.5 to 82.5, inside the band's outer edge at 86.
    p.strokePath(streak, QPen(QColor(0xFE, 0xFE, 0xFE, 70), 7, Qt::SolidLine, Qt::RoundCap));
    p.strokePath(streak, QPen(QColor(0xFE, 0xFE, 0xFE, 90), 2, Qt::SolidLine, Qt::RoundCap));
    // The clip halves this stroke to a dark border of 2 pixels within the glass.
    p.strokePath(panel, QPen(QColor(0x0E, 0x0A, 0x40, 90), 4));
    p.restore();
    p.strokePath(panel, QPen(QColor(0x1C, 0x16, 0x55), 1.0));
}

// The holes go on last, above grain and bevel. `seed` picks the grain, so plates given different
// seeds don't show the same pattern.
void paintPlate(QPainter& p, const QRectF& r, QPointF hole1, QPointF hole2, int seed)
{
    const QPainterPath plate = platePath(r);
    // A soft shadow on the disc below the plate's lower right edges.
    p.strokePath(plate.translated(1.2, 1.6), QPen(QColor(0, 0, 0, 70), 2.5));

    QLinearGradient metal(r.topLeft(), r.bottomRight());
    metal.setColorAt(0.0, QColor(0xEE, 0xF1, 0xF4));
    metal.setColorAt(0.5, QColor(0xD2, 0xD8, 0xDE));
    metal.setColorAt(1.0, QColor(0xB2, 0xBA, 0xC3));
    p.setPen(Qt::NoPen);
    p.setBrush(metal);
    p.drawPath(plate);
    p.save();
    p.setClipPath(plate, Qt::IntersectClip);
    Metal::brushStraight(p, r, seed, 40);
    p.restore();
    Metal::bevel(p, plate, r, 1.4, 230, 150);
    p.strokePath(plate, QPen(QColor(0x4E, 0x55, 0x5E), 1.0));
    Metal::hole(p, hole1, 3.0);
    Metal::hole(p, hole2, 3.0);
}

// The rod comes before the rings, so the first ring covers its lower end. The housing is painted
// after this function and hides the upper part of the collar, down to y 204.
void paintRodAndRings(QPainter& p)
{
    const QPainterPath rod = Metal::strokeOf(rodLine(), 5);
    p.setPen(Qt::NoPen);
    p.setBrush(Metal::chrome({125, 0}, {145, 0}));
    p.drawPath(rod);
    p.strokePath(rodLine(), QPen(QColor(0xFE, 0xFE, 0xFE, 120), 1.0));
    p.strokePath(rod, QPen(QColor(0x3E, 0x44, 0x4C), 1.0));

    // A collar where the rod leaves the housing.
    const QRectF collar(134, 201, 14, 7);
    p.setBrush(Metal::chrome(collar.topLeft(), collar.bottomLeft()));
    p.setPen(QPen(QColor(0x3E, 0x44, 0x4C), 1.0));
    p.drawRoundedRect(collar, 3, 3);

    // Each ring hangs over the one above it; its eye is a dark well.
    for (QPointF c : kRingCentres) {
        QPainterPath ring = circle(c, kRingOuter);
        p.setPen(Qt::NoPen);
        p.setBrush(Metal::chromeCone(c, 60));
        p.drawPath(ring);
        QRadialGradient tube(c, kRingOuter);
        // 0.48, the edge of the eye. The light band at 0.60 and the dark outer edge give the flat
        // disc a round section; the area inside the eye is covered by hole() afterwards.
        const qreal in = kRingInner / kRingOuter;
        tube.setColorAt(in, QColor(0, 0, 0, 110));
        tube.setColorAt(in + 0.12, QColor(0xFE, 0xFE, 0xFE, 90));
        tube.setColorAt(0.85, QColor(0xFE, 0xFE, 0xFE, 0));
        tube.setColorAt(1.0, QColor(0, 0, 0, 110));
        p.setBrush(tube);
        p.drawPath(ring);
        Metal::hole(p, c, kRingInner);
        p.strokePath(ring, QPen(QColor(0x3E, 0x44, 0x4C), 1.0));
    }
}

void paintMoon(QPainter& p)
{
    // The stem and its bead come first because the moon overlaps the stem's lower end.
    const QPainterPath stem = moonStemPath();
    p.setPen(Qt::NoPen);
    p.setBrush(Metal::chrome({170, 0}, {181, 0}));
    p.drawPath(stem);
    p.strokePath(stem, QPen(QColor(0x3E, 0x44, 0x4C), 1.0));
    p.setBrush(Metal::chromeCone({175.5, 213}, 45));
    p.setPen(QPen(QColor(0x3E, 0x44, 0x4C), 1.0));
    p.drawEllipse(QPointF(175.5, 213), 5, 5);

    const QPainterPath moon = moonPath();
    // Centre and focal point are both moved to the upper left, so the brightest spot sits on that
    // side and the silver darkens towards the lower right.
    QRadialGradient silver(kMoonCentre - QPointF(22, 22), kMoonRadius * 1.7,
                           kMoonCentre - QPointF(30, 30));
    silver.setColorAt(0.0, QColor(0xF6, 0xF8, 0xFA));
    silver.setColorAt(0.35, QColor(0xD4, 0xDA, 0xE0));
    silver.setColorAt(0.65, QColor(0x9E, 0xA7, 0xB1));
    silver.setColorAt(1.0, QColor(0x6C, 0x75, 0x80));
    p.setPen(Qt::NoPen);
    p.setBrush(silver);
    p.drawPath(moon);
    p.save();
    p.setClipPath(moon, Qt::IntersectClip);
    Metal::brushTurned(p, kMoonCentre, 20, kMoonRadius, 31, 22);
    // Polished edges: bright along the outer curve, shaded along the inner one.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xFE, 0xFE, 0xFE, 140), 3));
    p.drawEllipse(kMoonCentre, kMoonRadius - 3, kMoonRadius - 3);
    p.setPen(QPen(QColor(0x20, 0x26, 0x2E, 110), 5));
    // The pen covers radii 39.5 to 44.5 around the cut. The clip removes what lies within the
    // cut's radius of 41, leaving 3.5 pixels of shade on the crescent.
    p.drawEllipse(kMoonCut, kMoonCutRadius + 1, kMoonCutRadius + 1);
    p.restore();
    p.strokePath(moon, QPen(QColor(0x3E, 0x44, 0x4C), 1.0));
}

} // namespace

QImage MainSkin::render(qreal ratio)
{
    // The canvas starts out in kEdge, the colour that drawOutline() uses too, so soft artwork
    // edges blend into the outline.
    KeyedCanvas canvas(QSize(Width, Height), silhouette(), kEdge, ratio);
    {
        // This painter must end with its block, because drawOutline() opens another one on the
        // same image and Qt allows only one active painter per image.
        QPainter p(&canvas.art());
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(canvas.shape());
        // The order is the stacking: the disc hides the hook's root, the housing hides the tops of
        // rod and stem, and the plates lie on top.
        paintHook(p);
        paintDisc(p);
        paintRodAndRings(p);
        paintMoon(p);
        paintHousing(p);
        paintScreen(p);
        paintPanel(p);
        // The holes sit 5.5 pixels in from two opposite corners of this plate. On the side plate
        // they lie on its vertical middle line, 6 pixels from top and bottom, so they have to move
        // along with the rectangles.
        paintPlate(p, kTopPlate, {135.5, 20.5}, {165.5, 50.5}, 41);
        paintPlate(p, kSidePlate, {43.0, 116.0}, {43.0, 155.0}, 51);
    }
    canvas.drawOutline(1.1);
    return canvas.finish();
}
