/*
 * Draws a navigator button and turns mouse events into callbacks for its owner. A left press sets
 * the down and over flags, moves keep the over flag current, and a release or a disabling while
 * held clears both before the owner hears of it. Painting reads the same flags: the face looks
 * sunken only while the button is held with the pointer over it. The picture on the face comes
 * from a small image cache, filled by drawing rectangles and an arc.
 */
#include "TNavButton_p.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// The bottom and right edges are painted last, so the lower left and upper right corners take
// their colour.
void drawFrame(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    painter.fillRect(r.left(), r.top(), r.width(), 1, topLeft);
    painter.fillRect(r.left(), r.top(), 1, r.height(), topLeft);
    painter.fillRect(r.left(), r.bottom(), r.width(), 1, bottomRight);
    painter.fillRect(r.right(), r.top(), 1, r.height(), bottomRight);
}

// A triangle nine pixels high whose tip is the column `tipX`.
void leftTriangle(QPainter& p, int tipX, const QColor& c)
{
    // Column i starts at row 5 - i and is 2 * i + 1 high: the tip is one pixel on row 5, and the
    // fifth column covers rows 1 to 9.
    for (int i = 0; i < 5; ++i)
        p.fillRect(tipX + i, 5 - i, 1, 2 * i + 1, c);
}

// The mirror image: the columns run left from the tip, so a tip at 8 fills columns 8 down to 4.
void rightTriangle(QPainter& p, int tipX, const QColor& c)
{
    for (int i = 0; i < 5; ++i)
        p.fillRect(tipX - i, 5 - i, 1, 2 * i + 1, c);
}

void drawCheck(QPainter& p, const QColor& c)
{
    // The short stroke falls through columns 1 to 4, its top going from row 5 to 8.
    for (int i = 0; i < 4; ++i)
        p.fillRect(1 + i, 5 + i, 1, 2, c);
    // The long stroke climbs through columns 5 to 10, its top going from row 7 to 2.
    for (int i = 0; i < 6; ++i)
        p.fillRect(5 + i, 7 - i, 1, 2, c);
}

// Three quarters of a ring, open at the upper right, with an arrowhead where the clockwise
// stroke ends.
void drawClockwiseArrow(QPainter& p, const QColor& c)
{
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::FlatCap));
    // From three o'clock round through six and nine to twelve; negative spans are clockwise.
    p.drawArc(QRect(2, 3, 8, 8), 0, -270 * 16);
    p.restore();
    // Columns 6, 7 and 8 are 6, 4 and 2 pixels high around the same middle, so the head narrows to
    // the right.
    for (int i = 0; i < 3; ++i)
        p.fillRect(6 + i, 1 + i, 1, 6 - 2 * i, c);
}

// Pictures are pixel art on the 12 x 12 glyph square, so they stay sharp at this size; on a
// dense screen the painter draws them at its resolution.
void drawGlyph(QPainter& p, TNavButton::Btn kind, const QColor& c)
{
    switch (kind) {
    case TDBNavigator::nbFirst:
        p.fillRect(2, 1, 2, 9, c);
        leftTriangle(p, 5, c);
        return;
    case TDBNavigator::nbPrior:
        leftTriangle(p, 3, c);
        return;
    case TDBNavigator::nbNext:
        rightTriangle(p, 8, c);
        return;
    case TDBNavigator::nbLast:
        rightTriangle(p, 6, c);
        p.fillRect(8, 1, 2, 9, c);
        return;
    case TDBNavigator::nbInsert:
        p.fillRect(1, 5, 10, 2, c);
        p.fillRect(5, 1, 2, 10, c);
        return;
    case TDBNavigator::nbDelete:
        p.fillRect(1, 5, 10, 2, c);
        return;
    case TDBNavigator::nbEdit:
        // Rows 3 to 7 are 2, 4, 6, 8 and 10 pixels wide, which makes a triangle pointing up.
        for (int i = 0; i < 5; ++i)
            p.fillRect(5 - i, 3 + i, 2 * i + 2, 1, c);
        return;
    case TDBNavigator::nbPost:
        drawCheck(p, c);
        return;
    case TDBNavigator::nbCancel:
        // The two diagonals meet on row 5, where both cover columns 5 and 6.
        for (int i = 0; i < 8; ++i) {
            p.fillRect(2 + i, 2 + i, 2, 1, c);
            p.fillRect(8 - i, 2 + i, 2, 1, c);
        }
        return;
    case TDBNavigator::nbRefresh:
        drawClockwiseArrow(p, c);
        return;
    }
}

} // namespace

TNavButton::TNavButton(Btn kind, QWidget* parent) : QWidget(parent), m_kind(kind)
{
    setFocusPolicy(Qt::NoFocus);
}

// Runs no callback; changeEvent, which needs the owner told, calls OnPressCancelled itself.
void TNavButton::cancelPress()
{
    if (!m_down)
        return;
    m_down = m_over = false;
    update();
}

QImage TNavButton::glyph(Btn kind, const QColor& color, qreal ratio)
{
    // Rounding up keeps the whole picture at a fractional ratio: 12 * 1.3 = 15.6 gives 16 pixels.
    const int side = static_cast<int>(std::ceil(GlyphSize * ratio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so drawGlyph can keep using its 12 x 12 coordinates at any
    // ratio.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(color);
    painter.setBrush(color);
    drawGlyph(painter, kind, color);
    return image;
}

const QImage& TNavButton::cachedGlyph(GlyphUse use, const QColor& color)
{
    // Each use has a single slot, so the returned reference shows the new picture once a later
    // call redraws that slot.
    CachedGlyph& cached = m_glyphs[use];
    const qreal ratio = devicePixelRatioF();
    if (cached.image.isNull() || cached.color != color || cached.ratio != ratio)
        cached = {color, ratio, glyph(m_kind, color, ratio)};
    return cached.image;
}

void TNavButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool sunken = m_down && m_over;
    drawFace(painter, sunken);
    const int shift = sunken ? 1 : 0;
    const QPoint origin((width() - GlyphSize) / 2 + shift, (height() - GlyphSize) / 2 + shift);
    if (isEnabled()) {
        painter.drawImage(origin, cachedGlyph(Enabled, Qt::black));
        return;
    }
    const QPalette& pal = palette();
    // The light copy goes first, one pixel down and right, so the dark one leaves only a highlight
    // of it showing.
    painter.drawImage(origin + QPoint(1, 1),
                      cachedGlyph(DisabledLight, pal.color(QPalette::Light)));
    painter.drawImage(origin, cachedGlyph(DisabledDark, pal.color(QPalette::Dark)));
}

void TNavButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Set before OnPress runs: if the callback disables the button, changeEvent cancels the press
    // only when m_down is already true.
    m_down = m_over = true;
    update();
    if (OnPress)
        OnPress();
}

void TNavButton::mouseMoveEvent(QMouseEvent* event)
{
    // Qt keeps sending moves to the pressed widget when the pointer has left it, so the position
    // has to be tested.
    const bool over = rect().contains(event->position().toPoint());
    if (!m_down || over == m_over)
        return;
    m_over = over;
    update();
}

void TNavButton::mouseReleaseEvent(QMouseEvent* event)
{
    // After a cancelled press m_down is false, so a late release is not reported as well.
    if (event->button() != Qt::LeftButton || !m_down)
        return;
    const bool over = rect().contains(event->position().toPoint());
    m_down = m_over = false;
    update();
    if (OnRelease)
        OnRelease(over);
}

// A button disabled while held (Next reaching the end) gets no release.
void TNavButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Qt also sends EnabledChange when a parent is disabled, so disabling the whole navigator ends
    // a press too.
    if (event->type() != QEvent::EnabledChange || isEnabled() || !m_down)
        return;
    cancelPress();
    if (OnPressCancelled)
        OnPressCancelled();
}

void TNavButton::drawFace(QPainter& painter, bool sunken) const
{
    const QPalette& pal = palette();
    const QRect r = rect();
    painter.fillRect(r, pal.color(QPalette::Button));
    // Sunken swaps the colours within each pair, Light with Shadow on the outer frame and Midlight
    // with Dark on the inner one.
    const QColor outerLight = pal.color(sunken ? QPalette::Shadow : QPalette::Light);
    const QColor outerDark = pal.color(sunken ? QPalette::Light : QPalette::Shadow);
    const QColor innerDark = pal.color(sunken ? QPalette::Midlight : QPalette::Dark);
    const QColor innerLight = pal.color(sunken ? QPalette::Dark : QPalette::Midlight);
    drawFrame(painter, r, outerLight, outerDark);
    drawFrame(painter, r.adjusted(1, 1, -1, -1), innerLight, innerDark);
}
