#include "TBMShapedForm.h"

#include "PictureCache.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace {

constexpr Qt::KeyboardModifiers dragBlockingModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

// The image with its key-coloured pixels made fully transparent.
QImage withoutKeyColour(const QImage& image)
{
    const QRgb key = image.pixel(0, image.height() - 1);
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            if (row[x] == key)
                row[x] = 0;
        }
    }
    return result;
}

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

TBMShapedForm::TBMShapedForm(QWidget* parent) : QWidget(parent)
{
    attachToParent();
}

void TBMShapedForm::setPicture(const QString& path)
{
    if (path == m_picturePath)
        return;
    m_picturePath = path;
    m_picture = PictureCache::picture(path).convertToFormat(QImage::Format_RGB32);
    pictureChanged();
}

void TBMShapedForm::setAutoSize(bool on)
{
    if (on == m_autoSize)
        return;
    m_autoSize = on;
    applyAutoSize();
}

void TBMShapedForm::setStretch(bool on)
{
    if (on == m_stretch)
        return;
    m_stretch = on;
    pictureChanged();
}

void TBMShapedForm::setTransparent(bool on)
{
    if (on == m_transparent)
        return;
    m_transparent = on;
    m_cache = QPixmap();
    update();
}

void TBMShapedForm::setMoveable(bool on)
{
    m_moveable = on;
    if (!on)
        m_dragging = false;
}

QImage TBMShapedForm::shapeImage() const
{
    if (m_picture.isNull() || !m_stretch || size() == m_picture.size() || size().isEmpty())
        return m_picture;
    return m_picture.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QRegion TBMShapedForm::shapeRegion() const
{
    return regionFromImage(shapeImage()) & rect();
}

QRegion TBMShapedForm::regionFromImage(const QImage& source)
{
    if (source.isNull())
        return {};
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const QRgb key = image.pixel(0, image.height() - 1);
    // One rectangle per run of non-key pixels in a row; rows top to bottom and runs left to
    // right is the banded order that QRegion::setRects expects.
    QList<QRect> runs;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < image.width()) {
            while (x < image.width() && row[x] == key)
                ++x;
            const int start = x;
            while (x < image.width() && row[x] != key)
                ++x;
            if (x > start)
                runs.append(QRect(start, y, x - start, 1));
        }
    }
    QRegion region;
    region.setRects(runs.constData(), int(runs.size()));
    return region;
}

QSize TBMShapedForm::sizeHint() const
{
    return m_picture.isNull() ? QWidget::sizeHint() : m_picture.size();
}

bool TBMShapedForm::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        attachToParent();
    return QWidget::event(event);
}

bool TBMShapedForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        fillParent();
    return QWidget::eventFilter(watched, event);
}

void TBMShapedForm::attachToParent()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    parent->installEventFilter(this);
    QWidget* win = window();
    if (!win->isVisible() && !win->windowFlags().testFlag(Qt::FramelessWindowHint))
        win->setWindowFlag(Qt::FramelessWindowHint);
    fillParent();
}

void TBMShapedForm::fillParent()
{
    if (QWidget* parent = parentWidget())
        setGeometry(parent->rect());
}

void TBMShapedForm::applyAutoSize()
{
    if (!m_autoSize || m_picture.isNull())
        return;
    // The window's client area follows the picture; the skin follows its parent.
    window()->resize(m_picture.size());
    fillParent();
}

void TBMShapedForm::pictureChanged()
{
    m_cache = QPixmap();
    applyAutoSize();
    updateShape();
    update();
}

void TBMShapedForm::updateShape()
{
    QWidget* win = window();
    QRegion region = shapeRegion();
    if (region.isEmpty()) {
        win->clearMask();
        return;
    }
    if (win != this)
        region.translate(mapTo(win, QPoint(0, 0)));
    win->setMask(region);
}

const QPixmap& TBMShapedForm::drawnPixmap()
{
    if (!m_cache.isNull() || m_picture.isNull())
        return m_cache;
    const QImage image = shapeImage();
    m_cache = QPixmap::fromImage(m_transparent ? withoutKeyColour(image) : image);
    return m_cache;
}

void TBMShapedForm::paintEvent(QPaintEvent*)
{
    const QPixmap& pixmap = drawnPixmap();
    if (pixmap.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap);
}

void TBMShapedForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_stretch)
        m_cache = QPixmap();
    updateShape();
}

void TBMShapedForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (!isWindow())
        updateShape();
}

void TBMShapedForm::mousePressEvent(QMouseEvent* event)
{
    m_pressGlobal = event->globalPosition().toPoint();
    m_windowAtPress = window()->pos();
    m_dragging = m_moveable && event->button() == Qt::LeftButton;
    if (m_dragging && onWayland() && !(event->modifiers() & dragBlockingModifiers)) {
        // Wayland lets only the compositor place windows: hand it the drag.
        m_dragging = false;
        if (QWindow* handle = window()->windowHandle())
            handle->startSystemMove();
    }
}

void TBMShapedForm::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging || event->buttons() != Qt::LeftButton ||
        (event->modifiers() & dragBlockingModifiers))
        return;
    // The window moves with the pointer, so the point pressed on stays under the pointer.
    window()->move(m_windowAtPress + event->globalPosition().toPoint() - m_pressGlobal);
}

void TBMShapedForm::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}
