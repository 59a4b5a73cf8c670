/*
 * Paints a glyph button from three inputs, the enabled state and the hover and pressed flags, and
 * turns mouse releases and Space into clicks. The event handlers change the flags through setters
 * that schedule a repaint when the value differs; look() then works out the look at paint time, so
 * no stored look can go stale. Both kinds of input reach Click() through CatchEventException,
 * which keeps a throwing slot from unwinding through Qt's event code.
 */
#include "TCoolButton.h"

#include "KeyedPicture_p.h"
#include "TApplication.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Where each look's cell lies in the 2 x 2 grid, in cells.
QPoint gridPosition(TCoolButton::Look look)
{
    switch (look) {
    case TCoolButton::Look::Normal:
        return {0, 0};
    case TCoolButton::Look::Hover:
        return {1, 0};
    case TCoolButton::Look::Pressed:
        return {0, 1};
    case TCoolButton::Look::Disabled:
        break;
    }
    return {1, 1};
}

} // namespace

// The face colour is read from the palette once, here, while paintBevel reads its colours afresh
// at each paint.
TCoolButton::TCoolButton(QWidget* parent)
    : QWidget(parent), m_glyph(std::make_unique<KeyedPicture>(KeyedPicture::KeyCorner::TopLeft)),
      m_color(palette().color(QPalette::Button))
{
    setFocusPolicy(Qt::NoFocus);
}

// Defined here because destroying the unique_ptr needs the complete KeyedPicture, which the header
// only forward-declares.
TCoolButton::~TCoolButton() = default;

QString TCoolButton::Glyph() const
{
    return m_glyph->path();
}

void TCoolButton::setGlyph(const QString& path)
{
    if (m_glyph->setPath(path))
        update();
}

void TCoolButton::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void TCoolButton::setCanHaveFocus(bool on)
{
    if (m_canHaveFocus == on)
        return;
    m_canHaveFocus = on;
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
}

QRect TCoolButton::cellRect(Look look) const
{
    // A 36 x 36 glyph gives 18 x 18 cells, with Pressed starting at (0, 18). Both sides should be
    // even: QSize division rounds to nearest, so a side of 35 also gives 18 and the second cell
    // would end one pixel outside the picture.
    const QSize cellSize = m_glyph->size() / 2;
    const QPoint grid = gridPosition(look);
    return QRect(QPoint(grid.x() * cellSize.width(), grid.y() * cellSize.height()), cellSize);
}

TCoolButton::Look TCoolButton::look() const
{
    if (!isEnabled())
        return Look::Disabled;
    if (m_pressed)
        return Look::Pressed;
    return m_hover ? Look::Hover : Look::Normal;
}

QImage TCoolButton::cell(Look look) const
{
    if (m_glyph->isNull())
        return {};
    // Recoloured whole and then cut, since the key colour comes from the glyph's top-left pixel,
    // which lies in the Normal cell.
    return m_glyph->drawing(m_glyph->size(), m_color).toImage().copy(cellRect(look));
}

QSize TCoolButton::sizeHint() const
{
    return m_glyph->isNull() ? QSize(17, 17) : m_glyph->size() / 2;
}

void TCoolButton::Click()
{
    emit clicked();
}

void TCoolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_color);
    const Look current = look();
    if (!m_glyph->isNull()) {
        const QRect cell = cellRect(current);
        // Integer division rounds towards zero, also for a cell larger than the button.
        QPoint at((width() - cell.width()) / 2, (height() - cell.height()) / 2);
        if (current == Look::Pressed)
            at += QPoint(1, 1);
        painter.drawPixmap(at, m_glyph->drawing(m_glyph->size(), m_color), cell);
    }
    if (current == Look::Hover || current == Look::Pressed)
        paintBevel(painter, current == Look::Pressed);
}

void TCoolButton::paintBevel(QPainter& painter, bool sunken)
{
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    const QRect r = rect();
    painter.setPen(sunken ? shadow : light);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    // Drawn second, this pair also takes the shared top-right and bottom-left corner pixels.
    painter.setPen(sunken ? light : shadow);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
}

void TCoolButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

void TCoolButton::setHover(bool hover)
{
    if (m_hover == hover)
        return;
    m_hover = hover;
    update();
}

void TCoolButton::setPressed(bool pressed)
{
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    update();
}

void TCoolButton::enterEvent(QEnterEvent*)
{
    setHover(true);
}

void TCoolButton::leaveEvent(QEvent*)
{
    setHover(false);
}

void TCoolButton::mousePressEvent(QMouseEvent* event)
{
    // The event stays accepted, so the press does not travel on to a parent that might start a
    // window drag.
    if (event->button() == Qt::LeftButton)
        setPressed(true);
}

void TCoolButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The look is settled before the click: its handler may hide or disable the button.
    setHover(rect().contains(event->position().toPoint()));
    if (event->button() == Qt::LeftButton)
        setPressed(false);
    TApplication::CatchEventException([this] { Click(); });
}

void TCoolButton::keyReleaseEvent(QKeyEvent* event)
{
    // A held Space repeats its releases; skipping those gives one click, at the real release.
    if (!m_canHaveFocus || event->key() != Qt::Key_Space || event->isAutoRepeat()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    TApplication::CatchEventException([this] { Click(); });
}
