#pragma once

#include <QColor>
#include <QImage>

// The 36 x 36 glyphs of the search window's two picture buttons. Each holds four 18 x 18 cells:
// normal (top left), pointer over (top right), pressed (bottom left) and disabled (bottom
// right). The top-left pixel's colour, olive, is the background that the button replaces with
// its face colour. A symbol is drawn in a body colour, lit along its upper-left edges and with a
// shadow along its lower-right ones; the hover and pressed cells use a brighter set of colours,
// the disabled cell shows only the symbol's outline embossed in grey and white.
class ButtonGlyph {
public:
    static constexpr int Cell = 18;
    static constexpr int Size = 2 * Cell;

    static const QColor Background;

    struct Colours {
        QColor body;
        QColor highlight;
        QColor shadow;
    };

    static QImage tick();
    static QImage cross();

    // The glyph of a symbol given as Cell rows of Cell characters, 'X' for the symbol.
    static QImage render(const char* const symbol[], const Colours& normal, const Colours& bright);
};
