/*
 * Paints a push button with a gradient face and turns mouse events into clicks. The mouse handlers
 * pass their events to the ClickTracker in m_click and repaint when it returns true; isDown asks
 * the same tracker, so the painted edge follows its state. A release runs the click handler first
 * and finishes the tracker afterwards. The appearance setters return early on an unchanged value
 * and otherwise only schedule a repaint through update().
 */
#include "TYusoftGradientButton.h"

#include "ClickTracker_p.h"
#include "PixelFontText.h"
#include "TApplication.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <qdrawutil.h>

// The starting colours are copied from the palette here, once; a later palette change does not
// reach them.
TYusoftGradientButton::TYusoftGradientButton(QWidget* parent)
    : QWidget(parent), m_click(std::make_unique<ClickTracker>()),
      m_fontColor(palette().color(QPalette::ButtonText)),
      m_lightColor(palette().color(QPalette::Light)), m_shadowColor(palette().color(QPalette::Dark))
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

TYusoftGradientButton::~TYusoftGradientButton() = default;

bool TYusoftGradientButton::isDown() const
{
    return m_click->downInside();
}

void TYusoftGradientButton::setCaption(const QString& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

void TYusoftGradientButton::setFontColor(const QColor& color)
{
    if (color == m_fontColor)
        return;
    m_fontColor = color;
    update();
}

void TYusoftGradientButton::setLightColor(const QColor& color)
{
    if (color == m_lightColor)
        return;
    m_lightColor = color;
    update();
}

void TYusoftGradientButton::setShadowColor(const QColor& color)
{
    if (color == m_shadowColor)
        return;
    m_shadowColor = color;
    update();
}

void TYusoftGradientButton::setVertical(bool on)
{
    if (on == m_vertical)
        return;
    m_vertical = on;
    update();
}

void TYusoftGradientButton::setHint(const QString& hint)
{
    m_hint = hint;
    updateToolTip();
}

void TYusoftGradientButton::setShowHint(bool on)
{
    m_showHint = on;
    updateToolTip();
}

void TYusoftGradientButton::updateToolTip()
{
    setToolTip(m_showHint ? m_hint : QString());
}

// Interpolates each channel separately, multiplying before dividing so that integer division loses
// little. Dividing by length - 1 makes the last pixel exactly `to`: red 200 to 100 over 5 pixels
// gives 175 at offset 1 and 100 at offset 4. Alpha is not carried over.
QColor TYusoftGradientButton::gradientColor(const QColor& from, const QColor& to, int offset,
                                            int length)
{
    // A single pixel has no span, and length - 1 would divide by zero.
    if (length <= 1)
        return from;
    const auto channel = [&](int a, int b) { return a + (b - a) * offset / (length - 1); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

QSize TYusoftGradientButton::sizeHint() const
{
    return QSize(75, 25);
}

void TYusoftGradientButton::Click()
{
    emit clicked();
}

void TYusoftGradientButton::paintFace(QPainter& painter)
{
    const int length = m_vertical ? height() : width();
    for (int i = 0; i < length; ++i) {
        const QColor color = gradientColor(m_lightColor, m_shadowColor, i, length);
        if (m_vertical)
            painter.fillRect(0, i, width(), 1, color);
        else
            painter.fillRect(i, 0, 1, height(), color);
    }
}

void TYusoftGradientButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFace(painter);
    // Drawn after the face so that the gradient does not cover the edge; with no fill brush
    // passed, the interior keeps the gradient.
    qDrawWinButton(&painter, rect(), palette(), isDown());
    painter.setFont(font());
    painter.setPen(m_fontColor);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_caption);
}

void TYusoftGradientButton::mousePressEvent(QMouseEvent* event)
{
    if (m_click->press(*event))
        update();
}

void TYusoftGradientButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_click->doubleClick(*event))
        update();
}

void TYusoftGradientButton::mouseMoveEvent(QMouseEvent* event)
{
    if (m_click->move(*event, rect()))
        update();
}

void TYusoftGradientButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_click->armed())
        return;
    const bool clicks = m_click->releaseClicks(*event, rect());
    // The click handler may delete this button; the guarded pointer then turns null and no member
    // is touched afterwards.
    const QPointer<TYusoftGradientButton> self(this);
    std::exception_ptr error;
    if (clicks) {
        // Exceptions must not travel through Qt's event dispatch, so the error is held until the
        // button has been reset.
        try {
            Click();
        } catch (...) {
            error = std::current_exception();
        }
    }
    // Raised once the handler has returned, and before an error it raised is shown.
    if (self) {
        m_click->finish();
        update();
    }
    // Needs no member of the button, so it works even when the handler deleted it.
    if (error)
        TApplication::HandleEventException(error);
}

QString TYusoftGradientButton::PixelFont() const
{
    return PixelFontText::describe(font());
}

void TYusoftGradientButton::setPixelFont(const QString& text)
{
    PixelFontText::apply(*this, text);
}
