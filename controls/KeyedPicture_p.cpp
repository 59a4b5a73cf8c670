/*
 * Loads a picture, picks the file drawn for the screen's density, scales it and fills its key
 * colour. drawing() and source() both get their image from sourceFor(), scale it to the logical
 * size times that image's own ratio, and keep their last scaled result. Scaling takes nearest
 * pixels throughout because the key is matched exactly, and a blended colour would no longer
 * match. setPath() must drop both kept results, since the checks for reusing them do not look at
 * the path.
 */
#include "KeyedPicture_p.h"

#include "PictureCache.h"

#include <QFileInfo>
#include <QList>

namespace {

constexpr QRgb kColourBits = 0x00FFFFFF;

// The XOR leaves bits set where the colours differ, and the mask drops alpha: 0xFF102030 and
// 0x00102030 match.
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
    m_scaledSource = QImage();
    return true;
}

QRgb KeyedPicture::keyColour() const
{
    return keyColourOf(m_picture);
}

QRgb KeyedPicture::keyColourOf(const QImage& image) const
{
    if (image.isNull())
        return 0;
    const int row = m_corner == KeyCorner::BottomLeft ? image.height() - 1 : 0;
    return image.pixel(0, row);
}

QImage KeyedPicture::scaled(QSize size) const
{
    if (m_picture.isNull() || size.isEmpty() || size == m_picture.size())
        return m_picture;
    return m_picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

const QList<qreal>& KeyedPicture::denseRatios()
{
    static const QList<qreal> ratios{1.25, 1.5, 2, 3};
    return ratios;
}

QString KeyedPicture::densePath(const QString& path, qreal ratio)
{
    const QFileInfo file(path);
    const QString name =
        file.completeBaseName() + QStringLiteral("@%1x.").arg(ratio) + file.suffix();
    return path.left(path.size() - file.fileName().size()) + name;
}

QPair<QImage, qreal> KeyedPicture::sourceFor(qreal ratio) const
{
    constexpr qreal tolerance = 0.01;
    if (ratio <= 1 + tolerance || m_path.isEmpty())
        return {m_picture, 1};
    // Only the picture chosen is read: each is a megabyte or more.
    QString chosen;
    qreal chosenRatio = 1;
    // The ratios rise, so the last file found is the largest so far, and the first that covers the
    // screen ends the search. For a 1.75 screen with files for 1.5 and 2, 1.5 is noted and 2 ends
    // it; with 1.5 alone, 1.5 stays.
    for (qreal dense : denseRatios()) {
        const QString path = densePath(m_path, dense);
        if (!QFileInfo::exists(path))
            continue;
        chosen = path;
        chosenRatio = dense;
        if (dense >= ratio - tolerance)
            break;
    }
    // If no dense file exists, chosen is still empty and the cache returns a null image; the base
    // picture then serves, as it does when the file cannot be read.
    const QImage image = PictureCache::picture(chosen);
    if (image.isNull())
        return {m_picture, 1};
    return {image.convertToFormat(QImage::Format_RGB32), chosenRatio};
}

QPair<QImage, qreal> KeyedPicture::source(QSize size, qreal ratio)
{
    const auto [image, imageRatio] = sourceFor(ratio);
    const QSize pixels = (QSizeF(size) * imageRatio).toSize();
    if (image.isNull() || pixels == image.size() || pixels.isEmpty())
        return {image, imageRatio};
    if (m_scaledSource.size() != pixels || m_scaledSourceRatio != imageRatio) {
        m_scaledSource = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        m_scaledSourceRatio = imageRatio;
    }
    return {m_scaledSource, imageRatio};
}

const QPixmap& KeyedPicture::drawing(QSize size, const QColor& keyFill, qreal ratio)
{
    if (m_picture.isNull())
        return m_drawing;
    if (!m_drawing.isNull() && size == m_drawnSize && keyFill == m_drawnFill &&
        ratio == m_drawnRatio)
        return m_drawing;
    const auto [source, sourceRatio] = sourceFor(ratio);
    // A 100x40 drawing on a 1.75 screen, made from a picture for 2, has 200x80 pixels; the device
    // pixel ratio of 2 set below makes it 100x40 again in logical units.
    const QSize pixels = (QSizeF(size) * sourceRatio).toSize();
    const QImage image = pixels == source.size() || pixels.isEmpty()
                             ? source
                             : source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // The key is taken from the chosen source's own corner, not from m_picture's.
    m_drawing = QPixmap::fromImage(
        keyFill.isValid() ? withKeyFilled(image, keyColourOf(source), keyFill) : image);
    m_drawing.setDevicePixelRatio(sourceRatio);
    m_drawnSize = size;
    m_drawnFill = keyFill;
    m_drawnRatio = ratio;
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
        // In a row K K A A K A, where K is the key, this finds a run at x 2 of width 2 and one at
        // x 5 of width 1.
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
    // RGB32 has no alpha, so a see-through fill needs the ARGB32 format, whose premultiplied form
    // is why the fill goes through qPremultiply().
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
