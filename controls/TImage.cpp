#include "TImage.h"

#include "KeyedPicture_p.h"

#include <QPainter>

TImage::TImage(QWidget* parent)
    : QWidget(parent),
      m_picture(std::make_unique<KeyedPicture>(KeyedPicture::KeyCorner::BottomLeft))
{
}

TImage::~TImage() = default;

QString TImage::Picture() const
{
    return m_picture->path();
}

void TImage::setPicture(const QString& path)
{
    if (m_picture->setPath(path))
        update();
}

void TImage::setStretch(bool stretch)
{
    if (m_stretch == stretch)
        return;
    m_stretch = stretch;
    update();
}

void TImage::setTransparent(bool transparent)
{
    if (m_transparent == transparent)
        return;
    m_transparent = transparent;
    update();
}

QPixmap TImage::rendered() const
{
    // The key colour is the picture's own, taken before scaling; the nearest-pixel scaling leaves
    // no blended edge pixel to be mistaken for artwork or background.
    const QColor keyFill = m_transparent ? QColor(Qt::transparent) : QColor();
    return m_picture->drawing(m_stretch ? size() : m_picture->size(), keyFill, devicePixelRatioF());
}

void TImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, rendered());
}
