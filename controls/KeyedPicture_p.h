#pragma once

// A picture with a key colour: the colour of one of its corner pixels, compared on red, green and
// blue, stands for "no picture here". The skin, the about box's picture and the picture buttons
// draw such pictures. Each keeps one drawing, the picture at the size it is drawn with its key
// colour filled in, and builds it again only when it is asked for at another size or fill, or
// the picture changes; so a control never has to remember to drop it.
#include <QColor>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QRegion>
#include <QString>

class KeyedPicture {
public:
    enum class KeyCorner { BottomLeft, TopLeft };

    explicit KeyedPicture(KeyCorner corner) : m_corner(corner) {}

    // Loads the picture from a file or resource; an empty path leaves none. False when the path
    // is the one already loaded.
    bool setPath(const QString& path);
    QString path() const { return m_path; }
    bool isNull() const { return m_picture.isNull(); }
    QSize size() const { return m_picture.size(); }
    // The picture in 32-bit RGB.
    const QImage& picture() const { return m_picture; }
    // The colour of the key corner's pixel.
    QRgb keyColour() const;

    // The picture scaled to `size` by taking the nearest pixel, so that every pixel keeps the
    // exact colour of a picture pixel and no blended fringe appears along the key colour.
    QImage scaled(QSize size) const;
    // The picture scaled to `size`, every pixel of the key colour in `keyFill`: Qt::transparent
    // leaves it undrawn, an invalid colour leaves the key colour as it is. On a screen of a
    // pixel ratio above 1 (`ratio`) it is made from the picture drawn for high density
    // (`name@2x.pixels` beside `name.pixels`) where there is one: the smallest ratio that covers
    // the screen's, else the largest. The pixmap then carries that ratio.
    const QPixmap& drawing(QSize size, const QColor& keyFill = QColor(), qreal ratio = 1);

    // Every pixel of `image` whose colour is not `key`, as one-pixel-high runs, rows top to bottom.
    static QRegion outline(const QImage& image, QRgb key);
    static QImage withKeyFilled(const QImage& image, QRgb key, const QColor& fill);

    // The picture for a screen of `ratio` at `size`, as `drawing` chooses it but with its key
    // colour as it is, and the ratio it was drawn for. Unscaled, it is the picture where it lies
    // in the program's memory: nothing is copied.
    QPair<QImage, qreal> source(QSize size, qreal ratio);

    // The pixel ratios that pictures may be drawn for besides 1.
    static const QList<qreal>& denseRatios();
    // The path of the picture at `path` drawn for `ratio`: main.pixels -> main@2x.pixels.
    static QString densePath(const QString& path, qreal ratio);

private:
    // The picture to draw from on a screen of `ratio`, and the ratio it was drawn for.
    QPair<QImage, qreal> sourceFor(qreal ratio) const;
    QRgb keyColourOf(const QImage& image) const;

    KeyCorner m_corner;
    QString m_path;
    QImage m_picture;
    QPixmap m_drawing;
    QSize m_drawnSize;
    QColor m_drawnFill;
    qreal m_drawnRatio = 1;
    QImage m_scaledSource;
    qreal m_scaledSourceRatio = 1;
};
