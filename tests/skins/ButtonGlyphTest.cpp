/*
 * Checks the tick and cross pictures cell by cell. Each is a sheet of two by two cells, and at()
 * turns a cell and a position in it into a sheet pixel. The normal cell is the reference: its
 * colours come from the case table, and the other cells are checked against it pixel by pixel or
 * through isSymbol(). The suite runs once for each table entry.
 */
#include "PictureChecks.h"
#include "Skins.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace PictureChecks;

namespace {

constexpr int kCell = 18;
const QRgb kOlive = qRgb(128, 128, 0);
const QRgb kGrey = qRgb(128, 128, 128);
const QRgb kWhite = qRgb(255, 255, 255);

struct Lit {
    QRgb body;
    QRgb highlight;
    QRgb shadow;
};

// `bright` serves both the hover and the pressed cell; the disabled cell has no entry, as its grey
// and white are the same for each glyph.
struct GlyphCase {
    const char* name;
    const char* resource;
    Lit normal;
    Lit bright;
};

const GlyphCase kGlyphs[] = {
    {"tick",
     Skins::TickGlyph,
     {qRgb(0, 128, 0), qRgb(0, 255, 0), qRgb(0, 0, 128)},
     {qRgb(0, 149, 0), qRgb(151, 255, 151), qRgb(0, 0, 174)}},
    {"cross",
     Skins::CrossGlyph,
     {qRgb(128, 0, 0), qRgb(255, 0, 0), qRgb(128, 128, 128)},
     {qRgb(164, 0, 0), qRgb(255, 108, 108), qRgb(138, 138, 138)}},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const GlyphCase& glyph, std::ostream* os)
{
    *os << glyph.name;
}

enum class Cell { Normal, Hover, Pressed, Disabled };

QRgb at(const QImage& glyph, Cell cell, int x, int y)
{
    // Normal and hover form the upper row, pressed and disabled the lower. Disabled at (3, 4) is
    // column 1, row 1, so it reads sheet pixel (21, 22).
    const int column = cell == Cell::Hover || cell == Cell::Disabled ? 1 : 0;
    const int row = cell == Cell::Pressed || cell == Cell::Disabled ? 1 : 0;
    // qRgb() colours have alpha 255, so the pixel gets the same alpha before it is compared.
    return glyph.pixel(column * kCell + x, row * kCell + y) | 0xFF000000;
}

QSet<QRgb> coloursOf(const QImage& glyph, Cell cell)
{
    QSet<QRgb> colours;
    for (int y = 0; y < kCell; ++y) {
        for (int x = 0; x < kCell; ++x)
            colours.insert(at(glyph, cell, x, y));
    }
    return colours;
}

class ButtonGlyphTest : public testing::TestWithParam<GlyphCase> {
protected:
    QImage glyph = load(GetParam().resource);

    bool isSymbol(int x, int y) const
    {
        // Callers ask for neighbours such as x - 1 at x = 0; a position beyond the cell counts as
        // background.
        if (x < 0 || y < 0 || x >= kCell || y >= kCell)
            return false;
        const QRgb c = at(glyph, Cell::Normal, x, y);
        // Shadow is left out, so that the light test can tell it from the body beside it.
        return c == GetParam().normal.body || c == GetParam().normal.highlight;
    }
};

} // namespace

TEST_P(ButtonGlyphTest, IsA24BitPictureOfFourCellsOnOlive)
{
    const PngHeader header = pngHeader(readAll(GetParam().resource));
    EXPECT_EQ(header.bitDepth, 8);
    EXPECT_EQ(header.colourType, 2) << "RGB without alpha";
    ASSERT_EQ(glyph.size(), QSize(2 * kCell, 2 * kCell));
    EXPECT_EQ(glyph.pixel(0, 0), kOlive);
}

TEST_P(ButtonGlyphTest, EachCellUsesItsOwnColours)
{
    const Lit& n = GetParam().normal;
    const Lit& b = GetParam().bright;
    // Set equality works both ways: a stray or blended colour fails, and so does a listed one that
    // never occurs. The pressed cell's colours are covered by the pixel comparison in the next
    // test.
    EXPECT_EQ(coloursOf(glyph, Cell::Normal), QSet<QRgb>({kOlive, n.body, n.highlight, n.shadow}));
    EXPECT_EQ(coloursOf(glyph, Cell::Hover), QSet<QRgb>({kOlive, b.body, b.highlight, b.shadow}));
    EXPECT_EQ(coloursOf(glyph, Cell::Disabled), QSet<QRgb>({kOlive, kGrey, kWhite}));
}

TEST_P(ButtonGlyphTest, HoverAndPressedCellsAreTheNormalSymbolBrighter)
{
    const Lit& n = GetParam().normal;
    const Lit& b = GetParam().bright;
    for (int y = 0; y < kCell; ++y) {
        for (int x = 0; x < kCell; ++x) {
            const QRgb normal = at(glyph, Cell::Normal, x, y);
            // Olive falls through unchanged, while a tick's body pixel (0, 128, 0) must become (0,
            // 149, 0) at the same place in both brighter cells.
            const QRgb expected = normal == n.body        ? b.body
                                  : normal == n.highlight ? b.highlight
                                  : normal == n.shadow    ? b.shadow
                                                          : normal;
            ASSERT_EQ(at(glyph, Cell::Hover, x, y), expected) << "at " << x << ", " << y;
            ASSERT_EQ(at(glyph, Cell::Pressed, x, y), expected) << "at " << x << ", " << y;
        }
    }
}

TEST_P(ButtonGlyphTest, LightFallsFromTheUpperLeft)
{
    const Lit& n = GetParam().normal;
    int highlights = 0;
    int shadows = 0;
    for (int y = 0; y < kCell; ++y) {
        for (int x = 0; x < kCell; ++x) {
            const QRgb c = at(glyph, Cell::Normal, x, y);
            if (c == n.highlight) {
                ++highlights;
                // Inside a solid area both neighbours belong to the symbol, so a highlight there
                // fails.
                EXPECT_TRUE(!isSymbol(x - 1, y) || !isSymbol(x, y - 1))
                    << "a highlight off the upper-left edge at " << x << ", " << y;
            } else if (c == n.shadow) {
                ++shadows;
                EXPECT_TRUE(isSymbol(x - 1, y) || isSymbol(x, y - 1) || isSymbol(x - 1, y - 1))
                    << "a shadow off the lower-right edge at " << x << ", " << y;
            }
        }
    }
    // Without these counts a picture with no highlights or shadows would pass the loops.
    EXPECT_GT(highlights, 5);
    EXPECT_GT(shadows, 5);
}

TEST_P(ButtonGlyphTest, DisabledCellIsTheSymbolsOutlineEmbossed)
{
    for (int y = 0; y < kCell; ++y) {
        for (int x = 0; x < kCell; ++x) {
            const QRgb c = at(glyph, Cell::Disabled, x, y);
            if (c == kGrey) {
                // Checked one way only: symbol pixels may stay olive, since just the outline is
                // drawn.
                EXPECT_TRUE(isSymbol(x, y)) << "grey off the symbol at " << x << ", " << y;
            } else if (c == kWhite) {
                EXPECT_TRUE(isSymbol(x - 1, y - 1))
                    << "white not below right of the symbol at " << x << ", " << y;
            }
        }
    }
}

// The 17 x 17 button draws its bevel over each cell's first row and column and cuts off the
// last; pressed, it shifts the cell one pixel right and down. The symbol keeps clear of all
// of these.
TEST_P(ButtonGlyphTest, SymbolKeepsClearOfTheButtonsEdges)
{
    for (Cell cell : {Cell::Normal, Cell::Hover, Cell::Pressed, Cell::Disabled}) {
        for (int i = 0; i < kCell; ++i) {
            // These are 0, 16 and 17. The button shows 0 to 16, so 17 is cut off; when pressed, 16
            // moves to 17 and is lost too.
            for (int edge : {0, kCell - 2, kCell - 1}) {
                EXPECT_EQ(at(glyph, cell, i, edge), kOlive) << "row " << edge << ", column " << i;
                EXPECT_EQ(at(glyph, cell, edge, i), kOlive) << "column " << edge << ", row " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SearchWindow, ButtonGlyphTest, testing::ValuesIn(kGlyphs),
                         [](const auto& info) { return std::string(info.param.name); });
