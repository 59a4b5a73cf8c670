/*
 * Checks the main window's background picture: its format and size, the shape left when white is
 * taken as outside, and the artwork under each control. The colour predicates at the top are
 * handed to regionCount() and shareOf(), which do the pixel work. Control positions are written
 * out here, so a moved control needs its rectangle changed too.
 */
#include "PictureChecks.h"
#include "Skins.h"

#include <gtest/gtest.h>

#include <functional>

using namespace PictureChecks;

namespace {

QImage mainSkin()
{
    return load(Skins::MainSkin);
}

bool isInside(QRgb c)
{
    return c != White;
}

bool isVioletBlueGlass(QRgb c)
{
    // Blue must lead clearly and green come last: (90, 60, 160) passes, as 160 > 90 + 40, 90 > 60
    // and 160 > 100.
    return qBlue(c) > qRed(c) + 40 && qRed(c) > qGreen(c) && qBlue(c) > 100;
}

bool isLightBlueGlass(QRgb c)
{
    return qBlue(c) >= 200 && qGreen(c) >= 150 && qRed(c) < qGreen(c) && qGreen(c) < qBlue(c);
}

bool isMetal(QRgb c)
{
    // Nearly neutral and not dark. Pure white passes as well, so this test alone cannot show that
    // a pixel lies inside the window.
    return std::abs(qRed(c) - qGreen(c)) < 20 && std::abs(qGreen(c) - qBlue(c)) < 24 &&
           luminance(c) > 110;
}

} // namespace

TEST(MainSkin, IsA24BitPictureOfTheWindowsClientSize)
{
    const QByteArray png = readAll(Skins::MainSkin);
    const PngHeader header = pngHeader(png);
    EXPECT_EQ(header.bitDepth, 8);
    EXPECT_EQ(header.colourType, 2) << "RGB without alpha";
    EXPECT_EQ(QImage::fromData(png).size(), QSize(264, 321));
}

TEST(MainSkin, KeyColourAtBottomLeftIsPureWhite)
{
    const QImage skin = mainSkin();
    EXPECT_EQ(skin.pixel(0, skin.height() - 1), White);
}

TEST(MainSkin, OutlineLiesWithinItsBounds)
{
    const QImage skin = mainSkin();
    // Both corners are inclusive, so columns 20 to 241 and rows 12 to 313 may hold artwork; all
    // else must be exactly white.
    const QRect bounds(QPoint(20, 12), QPoint(241, 313));
    for (int y = 0; y < skin.height(); ++y) {
        for (int x = 0; x < skin.width(); ++x) {
            if (!bounds.contains(x, y)) {
                ASSERT_EQ(skin.pixel(x, y), White) << "at " << x << ", " << y;
            }
        }
    }
}

TEST(MainSkin, OutlineIsOneConnectedRegionWithoutHoles)
{
    const QImage skin = mainSkin();
    EXPECT_EQ(regionCount(skin, isInside), 1);
    const QList<QPoint> holes = enclosedWhite(skin);
    // value(0) gives a default point when the list is empty, where at(0) would be out of range.
    EXPECT_TRUE(holes.isEmpty()) << holes.size() << " white pixels inside the outline, first at "
                                 << holes.value(0).x() << ", " << holes.value(0).y();
}

// Each control of the main window must stand on the artwork that is drawn for it: anywhere else
// the window would be cut away under the control, or the control would lie on the wrong part.
TEST(MainSkin, ArtworkLiesUnderEachControl)
{
    struct Case {
        const char* control;
        QRect area;
        std::function<bool(QRgb)> looksRight;
        const char* expected;
    };
    const Case cases[] = {
        {"button +", QRect(90, 32, 17, 17), isVioletBlueGlass, "violet-blue glass"},
        {"button ?", QRect(70, 44, 17, 17), isVioletBlueGlass, "violet-blue glass"},
        {"button >", QRect(52, 62, 17, 17), isVioletBlueGlass, "violet-blue glass"},
        {"button <", QRect(40, 82, 17, 17), isVioletBlueGlass, "violet-blue glass"},
        {"first name", QRect(80, 80, 129, 17), isLightBlueGlass, "light-blue glass"},
        {"surname", QRect(80, 104, 129, 17), isLightBlueGlass, "light-blue glass"},
        {"telephone 1", QRect(80, 128, 121, 17), isLightBlueGlass, "light-blue glass"},
        {"telephone 2", QRect(80, 152, 121, 17), isLightBlueGlass, "light-blue glass"},
        {"label ?", QRect(35, 122, 12, 24), isMetal, "a metal plate"},
        {"label x", QRect(136, 20, 10, 24), isMetal, "a metal plate"},
        {"label -", QRect(157, 19, 9, 32), isMetal, "a metal plate"},
    };
    const QImage skin = mainSkin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // An exact comparison works here: when all pixels pass, a count is divided by itself and
        // gives exactly 1.0.
        EXPECT_EQ(shareOf(skin, c.area, isInside), 1.0) << "the window is cut away under it";
        // The rest leaves room for edges and shading: of a button's 17 x 17 = 289 pixels, at least
        // 246 must match.
        EXPECT_GE(shareOf(skin, c.area, c.looksRight), 0.85) << "expected " << c.expected;
    }
}
