#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QRgb>
#include <QString>

#include <functional>

// Helpers for checking the pictures the way the program uses them.
namespace PictureChecks {

constexpr QRgb White = 0xFFFFFFFF;

// The bytes of a resource or file; empty when it cannot be read.
QByteArray readAll(const QString& path);

// A picture loaded as 32-bit pixels, as the skinned window draws it before taking its shape.
QImage load(const QString& path);

struct PngHeader {
    int bitDepth = -1;
    int colourType = -1; // 2: RGB, 3: palette, 6: RGB with alpha
};

PngHeader pngHeader(const QByteArray& png);

// How many 4-connected regions the pixels that pass `inside` form.
int regionCount(const QImage& image, const std::function<bool(QRgb)>& inside);

// The white pixels that cannot be reached from the picture's border through white pixels.
QList<QPoint> enclosedWhite(const QImage& image);

// The share of `area`'s pixels that pass `test`.
double shareOf(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test);

int luminance(QRgb c);
bool near(QRgb actual, QRgb expected, int tolerance);

} // namespace PictureChecks
