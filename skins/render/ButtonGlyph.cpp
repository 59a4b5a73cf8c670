#include "ButtonGlyph.h"

#include <QPoint>
#include <cstring>
#include <stdexcept>

namespace {

// The symbols keep clear of the cell's first and last rows and columns: the button draws a
// bevel over the first and cuts off the last.
const char* const kTick[ButtonGlyph::Cell] = {
    "..................", "..................", "..................", "..................",
    "............XXX...", "...........XXX....", "..........XXX.....", ".........XXX......",
    "..XX....XXX.......", "..XXX..XXX........", "...XXXXXX.........", "....XXXX..........",
    ".....XX...........", "..................", "..................", "..................",
    "..................", "..................",
};

const char* const kCross[ButtonGlyph::Cell] = {
    "..................", "..................", "..................", "...XX.......XX....",
    "...XXX.....XXX....", "....XXX...XXX.....", ".....XXX.XXX......", "......XXXXX.......",
    ".......XXX........", "......XXXXX.......", ".....XXX.XXX......", "....XXX...XXX.....",
    "...XXX.....XXX....", "...XX.......XX....", "..................", "..................",
    "..................", "..................",
};

const QColor kDisabledShade(128, 128, 128);
const QColor kDisabledLight(255, 255, 255);

class Symbol {
public:
    explicit Symbol(const char* const rows[]) : m_rows(rows)
    {
        for (int y = 0; y < ButtonGlyph::Cell; ++y) {
            if (std::strlen(rows[y]) != std::size_t(ButtonGlyph::Cell))
                throw std::logic_error("a glyph row has the wrong length");
        }
    }

    bool has(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= ButtonGlyph::Cell || y >= ButtonGlyph::Cell)
            return false;
        return m_rows[y][x] == 'X';
    }

    // Lit: a symbol pixel with open background above it or to its left.
    bool isHighlight(int x, int y) const { return has(x, y) && (!has(x, y - 1) || !has(x - 1, y)); }

    // Shadow: a background pixel that the symbol overhangs from above, the left or the upper left.
    bool isShadow(int x, int y) const
    {
        return !has(x, y) && (has(x - 1, y) || has(x, y - 1) || has(x - 1, y - 1));
    }

    // Outline: a symbol pixel next to the background.
    bool isOutline(int x, int y) const
    {
        return has(x, y) && (!has(x - 1, y) || !has(x + 1, y) || !has(x, y - 1) || !has(x, y + 1));
    }

private:
    const char* const* m_rows;
};

void paintLit(QImage& glyph, QPoint origin, const Symbol& symbol, const ButtonGlyph::Colours& c)
{
    for (int y = 0; y < ButtonGlyph::Cell; ++y) {
        for (int x = 0; x < ButtonGlyph::Cell; ++x) {
            const QPoint at = origin + QPoint(x, y);
            if (symbol.isHighlight(x, y))
                glyph.setPixelColor(at, c.highlight);
            else if (symbol.has(x, y))
                glyph.setPixelColor(at, c.body);
            else if (symbol.isShadow(x, y))
                glyph.setPixelColor(at, c.shadow);
        }
    }
}

void paintEmbossed(QImage& glyph, QPoint origin, const Symbol& symbol)
{
    // The outline in light, one pixel down and right, under the outline in shade: the symbol
    // looks pressed into the face.
    for (int pass = 0; pass < 2; ++pass) {
        const QPoint shift = pass == 0 ? QPoint(1, 1) : QPoint(0, 0);
        const QColor colour = pass == 0 ? kDisabledLight : kDisabledShade;
        for (int y = 0; y < ButtonGlyph::Cell; ++y) {
            for (int x = 0; x < ButtonGlyph::Cell; ++x) {
                if (symbol.isOutline(x, y))
                    glyph.setPixelColor(origin + shift + QPoint(x, y), colour);
            }
        }
    }
}

} // namespace

const QColor ButtonGlyph::Background(128, 128, 0);

QImage ButtonGlyph::render(const char* const rows[], const Colours& normal, const Colours& bright)
{
    const Symbol symbol(rows);
    QImage glyph(Size, Size, QImage::Format_RGB888);
    glyph.fill(Background);
    paintLit(glyph, QPoint(0, 0), symbol, normal);
    paintLit(glyph, QPoint(Cell, 0), symbol, bright);
    paintLit(glyph, QPoint(0, Cell), symbol, bright);
    paintEmbossed(glyph, QPoint(Cell, Cell), symbol);
    return glyph;
}

QImage ButtonGlyph::tick()
{
    return render(kTick, {QColor(0, 128, 0), QColor(0, 255, 0), QColor(0, 0, 128)},
                  {QColor(0, 149, 0), QColor(151, 255, 151), QColor(0, 0, 174)});
}

QImage ButtonGlyph::cross()
{
    return render(kCross, {QColor(128, 0, 0), QColor(255, 0, 0), QColor(128, 128, 128)},
                  {QColor(164, 0, 0), QColor(255, 108, 108), QColor(138, 138, 138)});
}
