#pragma once

// One button of TDBNavigator: a raised face with the picture of its operation, black when
// enabled, greyed and embossed when disabled. It reports a press, and a release with whether the
// pointer was still over it; the navigator decides what they mean. Only TDBNavigator uses it.
#include "TDBNavigator.h"

#include <QColor>
#include <QImage>

#include <array>
#include <functional>

class TNavButton : public QWidget {
    Q_OBJECT

public:
    using Btn = TDBNavigator::TNavigateBtn;

    TNavButton(Btn kind, QWidget* parent);

    Btn kind() const { return m_kind; }
    bool isDown() const { return m_down; }
    bool isPointerOver() const { return m_over; }
    // Forgets a press whose release will not come here.
    void cancelPress();

    std::function<void()> OnPress;
    std::function<void(bool over)> OnRelease;
    std::function<void()> OnPressCancelled;

    // The side of the square a picture is drawn on, in pixels at ratio 1.
    static constexpr int GlyphSize = 12;

    // The picture of an operation in one colour on a transparent ground, drawn for a screen of
    // `ratio` device pixels per pixel.
    static QImage glyph(Btn kind, const QColor& color, qreal ratio = 1);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The pictures a button paints: black, or the two colours of the embossed disabled look.
    enum GlyphUse { Enabled, DisabledLight, DisabledDark, GlyphUses };
    struct CachedGlyph {
        QColor color;
        qreal ratio = 0;
        QImage image;
    };

    void drawFace(QPainter& painter, bool sunken) const;
    const QImage& cachedGlyph(GlyphUse use, const QColor& color);

    Btn m_kind;
    bool m_down = false;
    bool m_over = false;
    // Drawn again only when the colour or the screen's pixel ratio changes.
    std::array<CachedGlyph, GlyphUses> m_glyphs;
};
