#pragma once

#include <QColor>
#include <QGradient>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

// Shared looks of the skins: polished chrome, brushed metal, glass and drilled holes. All
// randomness is a fixed hash of the pixel position, so a picture renders to the same bytes
// every time.
namespace Metal {

// A deterministic value in [0, 1) for an integer position and a seed.
qreal noise(int a, int b, int seed);

// The colour between a and b at t (0 gives a, 1 gives b).
QColor mix(const QColor& a, const QColor& b, qreal t);

// Polished chrome seen from the front: a bright sky above, a dark horizon line just below the
// middle and a lighter floor, running from `from` to `to`.
QLinearGradient chrome(QPointF from, QPointF to);

// Polished chrome around a centre: bright and dark bands alternating round the circle, as a
// turned disc reflects a room. `turn` rotates the bands (degrees).
QConicalGradient chromeCone(QPointF centre, qreal turn);

// Fine straight brushing over `area`, clipped to the painter's clip: one faint light or dark
// line per row.
void brushStraight(QPainter& p, const QRectF& area, int seed, int strength);

// Fine turned brushing round `centre`: one faint light or dark circle per radius step.
void brushTurned(QPainter& p, QPointF centre, qreal from, qreal to, int seed, int strength);

// A drilled hole: a dark well, shaded deeper at its upper left, with a light lip at its lower
// right where the metal catches the light.
void hole(QPainter& p, QPointF centre, qreal radius);

// A raised bevel along a path: a light line on its upper left, a dark one on its lower right.
void bevel(QPainter& p, const QPainterPath& path, const QRectF& bounds, qreal width, int lightAlpha,
           int darkAlpha);

// A path with a separate radius for each corner.
QPainterPath roundedRect(const QRectF& r, qreal topLeft, qreal topRight, qreal bottomRight,
                         qreal bottomLeft);

// The outline of a stroke of `width` along `path`, with round ends.
QPainterPath strokeOf(const QPainterPath& path, qreal width);

} // namespace Metal
