/*
 * Holds the artwork at device resolution and a mask at picture resolution, and joins them into one
 * colour-keyed bitmap. Painting, drawOutline() and punch() change these two images; finish() only
 * reads them, so it has to come after all of them.
 */
#include "KeyedCanvas.h"

#include <QPainter>

namespace {

constexpr QRgb kKey = 0xFFFFFFFF;
constexpr QRgb kNearWhite = 0xFFFEFEFE;

} // namespace

KeyedCanvas::KeyedCanvas(QSize size, const QPainterPath& shape, QColor edgeColour, qreal ratio)
    : m_art((QSizeF(size) * ratio).toSize(), QImage::Format_RGB32),
      m_inside(size, QImage::Format_Grayscale8), m_shape(shape.simplified()),
      m_edgeColour(edgeColour)
{
    m_art.setDevicePixelRatio(ratio);
    m_art.fill(edgeColour);

    // The mask is filled without antialiasing: a pixel belongs to the window when the shape
    // covers its centre, which is what makes the outline one crisp pixel edge.
    m_inside.fill(0);
    QPainter p(&m_inside);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillPath(m_shape, Qt::white);
}

void KeyedCanvas::drawOutline(qreal width)
{
    QPainter p(&m_art);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(m_shape);
    // The pen is centred on the outline and the clip removes its outer half, so the doubled width
    // leaves `width` pixels inside.
    p.strokePath(m_shape, QPen(m_edgeColour, 2 * width));
}

// Changes the mask, not the artwork: at ratio 2 one punched pixel becomes a 2 x 2 hole in the
// finished picture.
void KeyedCanvas::punch(QPoint pixel)
{
    m_inside.setPixel(pixel, 0);
}

QImage KeyedCanvas::finish() const
{
    const QImage inside =
        m_inside.scaled(m_art.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QImage out(m_art.size(), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        const auto* art = reinterpret_cast<const QRgb*>(m_art.constScanLine(y));
        const uchar* in = inside.constScanLine(y);
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if (!in[x])
                dst[x] = kKey;
            else
                dst[x] = art[x] == kKey ? kNearWhite : art[x];
        }
    }
    return out.convertToFormat(QImage::Format_RGB888);
}
