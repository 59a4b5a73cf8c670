#pragma once

// A small push button drawn from a four-cell glyph: a picture split into a 2 x 2 grid of equal
// cells, top left for the normal look, top right for the pointer over it, bottom left for the
// pressed button, bottom right for the disabled one. The colour of the picture's top-left pixel
// is its background and is drawn in the button's Color.
//
// The face is filled with Color; the cell of the current look is drawn at its own size, centred
// (offsets rounded towards zero, so an 18 x 18 cell sits at the top-left corner of a 17 x 17
// button and loses its last row and column), one pixel further right and down while pressed.
// A 1-pixel bevel over the edge is raised under the pointer and sunken while pressed.
//
// It clicks at every mouse-button release it receives, whichever button and wherever the
// pointer then is: a press on the button holds the mouse, so pressing it and releasing anywhere
// clicks.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <memory>

class KeyedPicture;

class TCoolButton : public QWidget {
    Q_OBJECT
    // A picture resource or file, raw pixels or any image format Qt reads, e.g.
    // ":/skins/tick.pixels".
    Q_PROPERTY(QString Glyph READ Glyph WRITE setGlyph)
    Q_PROPERTY(QColor Color READ Color WRITE setColor)
    // False: no focus, no tab stop, no keyboard activation. True: Space clicks.
    Q_PROPERTY(bool CanHaveFocus READ CanHaveFocus WRITE setCanHaveFocus)

public:
    enum class Look { Normal, Hover, Pressed, Disabled };
    Q_ENUM(Look)

    explicit TCoolButton(QWidget* parent = nullptr);
    ~TCoolButton() override;

    QString Glyph() const;
    void setGlyph(const QString& path);
    QColor Color() const { return m_color; }
    void setColor(const QColor& color);
    bool CanHaveFocus() const { return m_canHaveFocus; }
    void setCanHaveFocus(bool on);

    Look look() const;
    // The cell drawn for `look`, its background already in Color; null without a glyph.
    QImage cell(Look look) const;

    QSize sizeHint() const override;

public slots:
    // Fires the click, as a mouse-button release does.
    void Click();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QRect cellRect(Look look) const;
    void paintBevel(QPainter& painter, bool sunken);
    void setHover(bool hover);
    void setPressed(bool pressed);

    // The whole glyph, drawn with exactly its background colour in Color: the glyphs' own colours
    // may come close to it.
    std::unique_ptr<KeyedPicture> m_glyph;
    QColor m_color;
    bool m_canHaveFocus = false;
    bool m_hover = false;
    bool m_pressed = false;
};
