#pragma once

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QList>

// The program icon for the desktop's icon theme: the 32 x 32 pixel art at the sizes a desktop
// asks for, and as a scalable picture. Every size shows the same pixels: whole multiples of 32
// repeat each pixel, the other sizes are averaged down from the nearest whole multiple above
// them, and the scalable picture draws each run of equal pixels as a crisp-edged rectangle.
class DesktopIcon {
public:
    // The theme's sizes, and twice each of them for its @2 folders of dense screens.
    static const QList<int>& sizes();

    // The icon at `size` x `size` pixels, 32-bit with alpha.
    static QImage render(int size);
    // An SVG 1.1 document with a 32 x 32 view box.
    static QByteArray svg();

    // Writes pelinta-SIZE.png for every size and pelinta.svg into `dir`; false on a failed write.
    static bool writeAll(const QDir& dir);
};
