#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>

// A canvas for a skin picture whose pure white pixels are the key colour: the window shows
// exactly the pixels that are not white. The caller paints the artwork inside `shape`; finish()
// turns every pixel outside the shape pure white and keeps every pixel inside it off white, so
// the window's outline is the shape's outline, pixel for pixel, whatever the artwork does.
//
// At a pixel ratio above 1 the artwork is painted at that many pixels per picture pixel (the
// painter works in picture pixels), while the outline stays the 1x one, scaled by taking the
// nearest pixel: a window drawn at the screen's resolution keeps the shape and hit areas of its
// 1x picture.
//
// The working image starts filled with the edge colour, so antialiased artwork that meets the
// outline blends into that dark edge rather than into the white key colour: edge pixels come out
// dark and crisp, never as a light fringe.
class KeyedCanvas {
public:
    KeyedCanvas(QSize size, const QPainterPath& shape, QColor edgeColour, qreal ratio = 1);

    QImage& art() { return m_art; }
    const QPainterPath& shape() const { return m_shape; }

    // Strokes the shape's outline in the edge colour, just inside it.
    void drawOutline(qreal width);
    // Leaves a 1x picture pixel inside the shape out of the window.
    void punch(QPoint pixel);

    // The finished 24-bit picture at the pixel ratio: white outside the shape, the artwork (white
    // lifted to near white) inside it.
    QImage finish() const;

private:
    QImage m_art;
    QImage m_inside;
    QPainterPath m_shape;
    QColor m_edgeColour;
};
