#include "TBMShapedForm.h"

#include "KeyedPicture_p.h"
#include "TApplication.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QWindow>

namespace {

constexpr Qt::KeyboardModifiers dragBlockingModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

TBMShapedForm::TBMShapedForm(QWidget* parent)
    : QWidget(parent),
      m_picture(std::make_unique<KeyedPicture>(KeyedPicture::KeyCorner::BottomLeft))
{
    attachToParent();
}

TBMShapedForm::~TBMShapedForm() = default;

QString TBMShapedForm::Picture() const
{
    return m_picture->path();
}

void TBMShapedForm::setPicture(const QString& path)
{
    if (m_picture->setPath(path))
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
    update();
}

void TBMShapedForm::setMoveable(bool on)
{
    m_moveable = on;
    if (!on)
        m_dragging = false;
}

QSize TBMShapedForm::drawnSize() const
{
    return m_stretch && !size().isEmpty() ? size() : m_picture->size();
}

QImage TBMShapedForm::shapeImage() const
{
    return m_picture->scaled(drawnSize());
}

QRegion TBMShapedForm::shapeRegion() const
{
    return regionFromImage(shapeImage()) & rect();
}

QRegion TBMShapedForm::regionFromImage(const QImage& image)
{
    if (image.isNull())
        return {};
    return KeyedPicture::outline(image, image.pixel(0, image.height() - 1));
}

QPalette TBMShapedForm::SkinPalette()
{
    const QColor btnFace(240, 240, 240);
    const QColor btnHighlight(Qt::white);
    const QColor btnShadow(160, 160, 160);
    const QColor darkShadow(105, 105, 105);
    const QColor light3D(227, 227, 227);
    const QColor windowText(Qt::black);
    const QColor grayText(109, 109, 109);
    QPalette palette(windowText, btnFace, btnHighlight, btnShadow, QColor(200, 200, 200),
                     windowText, btnHighlight, Qt::white, btnFace);
    palette.setColor(QPalette::Midlight, light3D);
    palette.setColor(QPalette::Shadow, darkShadow);
    palette.setColor(QPalette::Highlight, QColor(0, 120, 215));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor::fromRgb(TApplication::clInfoBk));
    palette.setColor(QPalette::ToolTipText, windowText);
    palette.setColor(QPalette::PlaceholderText, grayText);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, grayText);
    palette.setColor(QPalette::Disabled, QPalette::Base, btnFace);
    return palette;
}

QSize TBMShapedForm::sizeHint() const
{
    return m_picture->isNull() ? QWidget::sizeHint() : m_picture->size();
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
    // Set before the window's other controls are made, so that they take it from the start.
    win->setPalette(SkinPalette());
    if (!win->isVisible() && !win->windowFlags().testFlag(Qt::FramelessWindowHint))
        win->setWindowFlag(Qt::FramelessWindowHint);
    // A Wayland compositor takes a window's mask as its input region only and shows the whole
    // buffer: what lies outside the outline must be transparent pixels. The window gets an
    // alpha channel, which must be chosen before its native window is made.
    if (onWayland() && !win->testAttribute(Qt::WA_WState_Created))
        win->setAttribute(Qt::WA_TranslucentBackground);
    fillParent();
}

void TBMShapedForm::fillParent()
{
    if (QWidget* parent = parentWidget())
        setGeometry(parent->rect());
}

void TBMShapedForm::applyAutoSize()
{
    if (!m_autoSize || m_picture->isNull())
        return;
    // The window's client area follows the picture; the skin follows its parent.
    window()->resize(m_picture->size());
    fillParent();
}

void TBMShapedForm::pictureChanged()
{
    applyAutoSize();
    updateShape();
    update();
}

void TBMShapedForm::updateShape()
{
    QWidget* win = window();
    m_shape = shapeRegion();
    QRegion region = m_shape;
    if (region.isEmpty()) {
        win->clearMask();
        return;
    }
    if (win != this)
        region.translate(mapTo(win, QPoint(0, 0)));
    win->setMask(region);
}

void TBMShapedForm::paintEvent(QPaintEvent*)
{
    if (m_picture->isNull())
        return;
    // A translucent window shows whatever is drawn outside the outline, key colour included.
    const bool leaveKeyUndrawn =
        m_transparent || window()->testAttribute(Qt::WA_TranslucentBackground);
    const auto [image, ratio] = m_picture->source(drawnSize(), devicePixelRatioF());
    QPainter painter(this);
    const QRect target(QPoint(0, 0), drawnSize());
    // At a whole ratio the outline's pixels map onto whole picture pixels, so clipping to the
    // shape leaves out exactly the key-coloured ones, and the picture is drawn from where it lies
    // without a filled copy: on a dense screen that copy is megabytes of fresh memory at start.
    if (!leaveKeyUndrawn || ratio == qRound(ratio)) {
        if (leaveKeyUndrawn)
            painter.setClipRegion(m_shape);
        painter.drawImage(target, image);
        return;
    }
    painter.drawPixmap(0, 0, m_picture->drawing(drawnSize(), Qt::transparent, devicePixelRatioF()));
}

void TBMShapedForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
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
}

void TBMShapedForm::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging || event->buttons() != Qt::LeftButton ||
        (event->modifiers() & dragBlockingModifiers))
        return;
    const QPoint pointer = event->globalPosition().toPoint();
    if (onWayland()) {
        handDragToCompositor(pointer);
        return;
    }
    // The window moves with the pointer, so the point pressed on stays under the pointer.
    window()->move(m_windowAtPress + pointer - m_pressGlobal);
}

void TBMShapedForm::handDragToCompositor(QPoint pointer)
{
    // Only the compositor may place a window on Wayland, and once it has the move the button's
    // release never reaches us: wait for a real drag, so that a click stays a click.
    if ((pointer - m_pressGlobal).manhattanLength() <
        QGuiApplication::styleHints()->startDragDistance())
        return;
    m_dragging = false;
    if (QWindow* handle = window()->windowHandle())
        handle->startSystemMove();
}

void TBMShapedForm::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}
