#pragma once

#include <QImage>

// The main window's skin, 264 x 321: a chrome disc with a violet-blue glass panel under the four
// gradient buttons, two small plates under the three labels, a light-blue glass screen under
// the four texts, and below the disc a rod with three rings and a crescent moon. The artwork is
// placed around the window's controls, whose positions are fixed by the window's layout.
class MainSkin {
public:
    static constexpr int Width = 264;
    static constexpr int Height = 321;

    // The picture at `ratio` pixels per picture pixel, its outline the 1x one scaled.
    static QImage render(qreal ratio = 1);
};
