#pragma once

// A picture kept as the pixels it is drawn with, so that showing it takes no decoding: the
// skins are built into the program this way (beside their PNGs), and a window that draws one
// straight from the program's memory neither inflates a PNG nor has Qt look through its image
// plug-ins first.
//
// The layout: the four bytes "PLPX"; the QImage format (RGB32 for an opaque picture, ARGB32 for
// one with transparency), width and height as 32-bit little-endian numbers; then width x height
// 32-bit pixels, rows top to bottom.
#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>

class RawPicture {
public:
    // The file name ending of such pictures.
    static constexpr const char* Suffix = "pixels";

    static QByteArray encode(const QImage& image);
    // The picture held by `data`, or a null image if `data` is not one. The image refers to
    // `data` without copying it where its pixels are aligned for use, so `data` must outlive it.
    static QImage decode(QByteArrayView data);
    // The picture in a file or resource, or a null image. A picture built in uncompressed is
    // drawn from the program's memory; any other is copied.
    static QImage load(const QString& path);
};
