#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <memory>

class KeyedPicture;

// The skin of a shaped window: a picture that fills its parent and cuts its top-level window to
// the picture's outline, and that moves the window when it is dragged.
//
// The skin's window keeps the light colours of the classic system palette (SkinPalette), whatever
// the desktop's colour scheme: its labels, texts and edits stand on a light picture, and light
// text from a dark scheme would not show on it.
//
// The outline is every pixel whose colour differs from the key colour, the colour of the
// picture's bottom-left pixel compared on its red, green and blue; key-coloured pixels are outside
// the window also where the outline encloses them. A shaped window has no frame (the window
// manager's frame cannot be cut), so the skin makes its window frameless while it is still hidden.
//
// On Wayland the mask only limits where the window takes input, so the skin also makes its
// window translucent: what lies outside the outline is left transparent. A drag there is handed
// to the compositor once the pointer has gone the platform's drag distance.
//
// With Stretch the picture is scaled to the widget's size with nearest-neighbour sampling
// (Qt::FastTransformation): every scaled pixel keeps the exact colour of a picture pixel, so the
// key colour stays exact and no blended fringe appears along the outline. The window's shape is
// taken from the very image that is drawn.
class TBMShapedForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Picture READ Picture WRITE setPicture)
    // The window's client area takes the picture's size whenever the picture is set.
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE setAutoSize)
    // The picture is drawn, and the shape taken, scaled to the widget's size.
    Q_PROPERTY(bool Stretch READ Stretch WRITE setStretch)
    // Key-coloured pixels are not drawn.
    Q_PROPERTY(bool Transparent READ Transparent WRITE setTransparent)
    // Dragging with the left button alone, no Shift, Ctrl or Alt, moves the window.
    Q_PROPERTY(bool Moveable READ Moveable WRITE setMoveable)

public:
    explicit TBMShapedForm(QWidget* parent = nullptr);
    ~TBMShapedForm() override;

    QString Picture() const;
    void setPicture(const QString& path);
    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool on);
    bool Stretch() const { return m_stretch; }
    void setStretch(bool on);
    bool Transparent() const { return m_transparent; }
    void setTransparent(bool on);
    bool Moveable() const { return m_moveable; }
    void setMoveable(bool on);

    // The image as drawn: the picture, scaled to the widget with Stretch.
    QImage shapeImage() const;
    // The window's shape in the widget's own coordinates; empty without a picture.
    QRegion shapeRegion() const;
    static QRegion regionFromImage(const QImage& image);
    // The classic light system colours: button face, highlight and shadows, window text ...
    static QPalette SkinPalette();

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void attachToParent();
    void fillParent();
    void applyAutoSize();
    void pictureChanged();
    void updateShape();
    void handDragToCompositor(QPoint pointer);
    QSize drawnSize() const;

    std::unique_ptr<KeyedPicture> m_picture;
    bool m_autoSize = false;
    bool m_stretch = false;
    bool m_transparent = false;
    bool m_moveable = true;
    bool m_dragging = false;
    QRegion m_shape;
    QPoint m_pressGlobal;
    QPoint m_windowAtPress;
};
