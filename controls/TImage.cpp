#include "TImage.h"

#include "PictureCache.h"

#include <QBitmap>
#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent)
{
}

void TImage::setPicture(const QString& path)
{
    if (m_picturePath == path)
        return;
    m_picturePath = path;
    m_picture = PictureCache::picture(path);
    dropCache();
}

void TImage::setStretch(bool stretch)
{
    if (m_stretch == stretch)
        return;
    m_stretch = stretch;
    dropCache();
}

void TImage::setTransparent(bool transparent)
{
    if (m_transparent == transparent)
        return;
    m_transparent = transparent;
    dropCache();
}

void TImage::dropCache()
{
    m_cache = QPixmap();
    update();
}

void TImage::resizeEvent(QResizeEvent*)
{
    if (m_stretch)
        m_cache = QPixmap();
}

QPixmap TImage::rendered() const
{
    if (!m_cache.isNull() || m_picture.isNull())
        return m_cache;
    // The key colour is taken before scaling, and the mask from the scaled picture with the
    // nearest-pixel filter, so that no blended edge pixel is mistaken for artwork or background.
    QImage image = m_stretch
                       ? m_picture.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                       : m_picture;
    QPixmap pixmap = QPixmap::fromImage(image);
    if (m_transparent) {
        QRgb key = m_picture.pixel(0, m_picture.height() - 1);
        pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(key, Qt::MaskInColor)));
    }
    m_cache = pixmap;
    return m_cache;
}

void TImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, rendered());
}
