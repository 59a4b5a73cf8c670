/*
 * Draws a one-line caption, with optional shadow copies and an outline, and emits a signal when it
 * is clicked. Entering, leaving and hiding update m_underMouse, and paintEvent takes the style,
 * widths and colours of the decoration from currentLook. Mouse events go to a click tracker, which
 * decides on release whether they make a click.
 */
#include "TYuSoftLabel.h"

#include "ClickTracker_p.h"
#include "PixelFontText.h"
#include "TApplication.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr QRgb clYellow = 0xFFFFFF00;

} // namespace

// The two looks differ only in their fourth value, 0 at rest and 1 for hover. These palette
// colours are read once, here, while the light and disabled colours are read at each paint.
TYuSoftLabel::TYuSoftLabel(QWidget* parent)
    : QWidget(parent), m_click(std::make_unique<ClickTracker>()),
      m_fontColor(palette().color(QPalette::WindowText)),
      m_color(palette().color(QPalette::Window)), m_rest{tsNone, 1, palette().color(QPalette::Dark),
                                                         0, QColor::fromRgb(clYellow)},
      m_hover{tsNone, 1, palette().color(QPalette::Dark), 1, QColor::fromRgb(clYellow)}
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

TYuSoftLabel::~TYuSoftLabel() = default;

void TYuSoftLabel::setCaption(const QString& caption)
{
    setLook(m_caption, caption);
}

void TYuSoftLabel::setFontColor(const QColor& color)
{
    setLook(m_fontColor, color);
}

void TYuSoftLabel::setColor(const QColor& color)
{
    setLook(m_color, color);
}

void TYuSoftLabel::setTransparent(bool on)
{
    setLook(m_transparent, on);
}

QSize TYuSoftLabel::sizeHint() const
{
    return fontMetrics().size(Qt::TextSingleLine, m_caption);
}

void TYuSoftLabel::Click()
{
    emit clicked();
}

// Moves the whole text box by the offset, so paintEvent can build its effects from shifted copies
// of the caption.
void TYuSoftLabel::drawCaption(QPainter& painter, QPoint offset, const QColor& color)
{
    painter.setPen(color);
    painter.drawText(rect().translated(offset), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     m_caption);
}

void TYuSoftLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_transparent)
        painter.fillRect(rect(), m_color);
    painter.setFont(font());
    const Look& look = currentLook();
    const int w = look.shadowWidth;
    const QColor light = palette().color(QPalette::Light);
    // Recessed puts the light copy at the lower right and the shadow at the upper left; raised
    // swaps them. A width of 1 gives offsets (1, 1) and (-1, -1).
    if (look.textStyle == tsRecessed) {
        drawCaption(painter, QPoint(w, w), light);
        drawCaption(painter, QPoint(-w, -w), look.shadowColor);
    } else if (look.textStyle == tsRaised) {
        drawCaption(painter, QPoint(w, w), look.shadowColor);
        drawCaption(painter, QPoint(-w, -w), light);
    }
    const int b = look.borderWidth;
    // The four diagonal copies form the outline, over the shadows; a disabled label gets none.
    if (b > 0 && isEnabled()) {
        for (const QPoint offset : {QPoint(-b, -b), QPoint(b, -b), QPoint(-b, b), QPoint(b, b)})
            drawCaption(painter, offset, look.borderColor);
    }
    // Drawn last, so the caption lies on top of its decoration.
    drawCaption(painter, QPoint(0, 0),
                isEnabled() ? m_fontColor : palette().color(QPalette::Disabled, QPalette::Text));
}

void TYuSoftLabel::setUnderMouse(bool under)
{
    setLook(m_underMouse, under);
}

void TYuSoftLabel::enterEvent(QEnterEvent*)
{
    setUnderMouse(true);
}

void TYuSoftLabel::leaveEvent(QEvent*)
{
    setUnderMouse(false);
}

void TYuSoftLabel::hideEvent(QHideEvent*)
{
    // A hidden label gets no leave event; it must not come back in its hover look.
    setUnderMouse(false);
}

void TYuSoftLabel::mousePressEvent(QMouseEvent* event)
{
    m_click->press(*event);
}

// Qt sends this in place of the second press of a double click, so the tracker has to be told
// separately.
void TYuSoftLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_click->doubleClick(*event);
}

void TYuSoftLabel::mouseMoveEvent(QMouseEvent* event)
{
    m_click->move(*event, rect());
}

void TYuSoftLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_click->armed())
        return;
    const bool clicks = m_click->releaseClicks(*event, rect());
    // Runs before Click, so tracking has ended even if a slot throws or runs its own event loop.
    m_click->finish();
    if (clicks)
        TApplication::CatchEventException([this] { Click(); });
}

QString TYuSoftLabel::PixelFont() const
{
    return PixelFontText::describe(font());
}

void TYuSoftLabel::setPixelFont(const QString& text)
{
    PixelFontText::apply(*this, text);
}
