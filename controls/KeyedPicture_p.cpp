#include "KeyedPicture_p.h"

#include "PictureCache.h"

#include <QList>

namespace {

constexpr QRgb kColourBits = 0x00FFFFFF;

bool isKey(QRgb pixel, QRgb key)
{
    return ((pixel ^ key) & kColourBits) == 0;
}

} // namespace

bool KeyedPicture::setPath(const QString& path)
{
    if (path == m_path)
        return false;
    m_path = path;
    m_picture = path.isEmpty() ? QImage()
                               : PictureCache::picture(path).convertToFormat(QImage::Format_RGB32);
    m_drawing = QPixmap();
    return true;
}

QRgb KeyedPicture::keyColour() const
{
    if (m_picture.isNull())
        return 0;
    const int row = m_corner == KeyCorner::BottomLeft ? m_picture.height() - 1 : 0;
    return m_picture.pixel(0, row);
}

QImage KeyedPicture::scaled(QSize size) const
{
    if (m_picture.isNull() || size.isEmpty() || size == m_picture.size())
        return m_picture;
    return m_picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

const QPixmap& KeyedPicture::drawing(QSize size, const QColor& keyFill)
{
    if (m_picture.isNull())
        return m_drawing;
    if (!m_drawing.isNull() && size == m_drawnSize && keyFill == m_drawnFill)
        return m_drawing;
    const QImage image = scaled(size);
    m_drawing =
        QPixmap::fromImage(keyFill.isValid() ? withKeyFilled(image, keyColour(), keyFill) : image);
    m_drawnSize = size;
    m_drawnFill = keyFill;
    return m_drawing;
}

QRegion KeyedPicture::outline(const QImage& source, QRgb key)
{
    if (source.isNull())
        return {};
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    // One rectangle per run in a row; rows top to bottom and runs left to right is the banded
    // order that QRegion::setRects expects.
    QList<QRect> runs;
    const int width = image.width(), height = image.height();
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < width) {
            while (x < width && isKey(row[x], key))
                ++x;
            const int start = x;
            while (x < width && !isKey(row[x], key))
                ++x;
            if (x > start)
                runs.append(QRect(start, y, x - start, 1));
        }
    }
    QRegion region;
    region.setRects(runs.constData(), int(runs.size()));
    return region;
}

QImage KeyedPicture::withKeyFilled(const QImage& image, QRgb key, const QColor& fill)
{
    const QImage::Format format =
        fill.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    QImage result = image.convertToFormat(format);
    const QRgb filled = qPremultiply(fill.rgba());
    const int width = result.width(), height = result.height();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (isKey(row[x], key))
                row[x] = filled;
        }
    }
    return result;
}
