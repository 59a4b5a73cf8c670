#pragma once

#include <QImage>
#include <QList>
#include <QRgb>

// The program icon, 32 x 32: a red desk telephone with its handset on top, a black outline and
// a grey key pad, on a transparent background. It is pixel art in the standard 16-colour
// palette, kept as a character map so that each pixel stays editable.
class ProgramIcon {
public:
    static constexpr int Size = 32;

    // The standard 16-colour palette: black, maroon, green, olive, navy, purple, teal, silver,
    // grey, red, lime, yellow, blue, fuchsia, aqua, white.
    static const QList<QRgb>& palette();

    // An 8-bit indexed picture whose colour table is the 16 colours followed by transparency.
    static QImage render();
};
