/*
 * Checks the plate picture pixel by pixel against a few constants: its bounds, its corner size,
 * four screw centres and one odd pixel in a corner curve. Each test loads the picture afresh, so
 * the tests share only those constants and can run in any order. White means outside the plate:
 * one test looks for white gaps within the bounds, another accounts for the white that remains
 * there. The others check the file format or sample colours, some of them under the areas where
 * the controls lie.
 */
#include "PictureChecks.h"
#include "Skins.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace PictureChecks;

namespace {

// The plate covers these pixels, less its rounded corners.
const QRect kPlate(QPoint(8, 13), QPoint(293, 169));
constexpr int kCornerRadius = 12;
const QList<QPoint> kScrewCentres{{22, 27}, {276, 27}, {22, 152}, {276, 152}};
const QPoint kCurvePinhole(13, 166);

QImage plateSkin()
{
    return load(Skins::PlateSkin);
}

// QRect built from two points includes both, so right() is 293 and bottom() is 169. The strict
// comparisons therefore mark 12 pixels on each side: columns 8 to 19 and 282 to 293, rows 13 to 24
// and 158 to 169.
bool inCornerSquare(QPoint p)
{
    const bool nearLeftOrRight =
        p.x() < kPlate.left() + kCornerRadius || p.x() > kPlate.right() - kCornerRadius;
    const bool nearTopOrBottom =
        p.y() < kPlate.top() + kCornerRadius || p.y() > kPlate.bottom() - kCornerRadius;
    return nearLeftOrRight && nearTopOrBottom;
}

} // namespace

TEST(PlateSkin, IsA24BitPictureWithWhiteKeyColour)
{
    const QByteArray png = readAll(Skins::PlateSkin);
    // Read from the raw header, as a decoded QImage need not keep the file's own format. Three
    // channels of 8 bits make the 24.
    EXPECT_EQ(pngHeader(png).bitDepth, 8);
    EXPECT_EQ(pngHeader(png).colourType, 2) << "RGB without alpha";
    const QImage skin = plateSkin();
    ASSERT_EQ(skin.size(), QSize(299, 182));
    EXPECT_EQ(skin.pixel(0, skin.height() - 1), White);
}

TEST(PlateSkin, PlateFillsItsBoundsLessRoundedCorners)
{
    const QImage skin = plateSkin();
    for (int y = 0; y < skin.height(); ++y) {
        for (int x = 0; x < skin.width(); ++x) {
            const QPoint p(x, y);
            const bool white = skin.pixel(p) == White;
            // Pixels in the corner squares and at the screw centres pass unjudged: the curve makes
            // some corner pixels white and others not, and the screw centres are white themselves.
            if (!kPlate.contains(p)) {
                ASSERT_TRUE(white) << "outside the plate at " << x << ", " << y;
            } else if (!inCornerSquare(p) && !kScrewCentres.contains(p)) {
                ASSERT_FALSE(white) << "a gap in the plate at " << x << ", " << y;
            }
        }
    }
    // The corners are rounded, not square.
    EXPECT_EQ(skin.pixel(kPlate.topLeft()), White);
    EXPECT_EQ(skin.pixel(kPlate.bottomRight()), White);
    // With radius 12 the curve's centre is (20, 25). This pixel, (12, 17), lies 8 across and 8 up
    // from it, and 64 + 64 = 128 is below 144, so it is inside the curve.
    EXPECT_NE(skin.pixel(kPlate.left() + 4, kPlate.top() + 4), White);
}

TEST(PlateSkin, OnlyScrewCentresAndOneCurvePixelAreWhiteInsideThePlate)
{
    const QImage skin = plateSkin();
    for (QPoint screw : kScrewCentres) {
        SCOPED_TRACE(testing::Message() << "screw at " << screw.x() << ", " << screw.y());
        EXPECT_EQ(skin.pixel(screw), White);
        // The white centre is a glint within a head about 9 pixels across.
        for (QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            EXPECT_NE(skin.pixel(screw + step), White);
            EXPECT_NE(skin.pixel(screw + 3 * step), White);
        }
    }
    EXPECT_EQ(skin.pixel(kCurvePinhole), White);

    // Every other white pixel in the plate's bounds is part of the white outside.
    QList<QPoint> expected = kScrewCentres;
    QList<QPoint> enclosed = enclosedWhite(skin);
    enclosed.removeAll(kCurvePinhole); // enclosed or not, depending on how the curve falls
    // QPoint has no ordering of its own and list equality depends on order, so both lists are
    // sorted by row, then column.
    const auto byPosition = [](QPoint a, QPoint b) {
        return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x());
    };
    std::sort(expected.begin(), expected.end(), byPosition);
    std::sort(enclosed.begin(), enclosed.end(), byPosition);
    EXPECT_EQ(enclosed, expected);
}

TEST(PlateSkin, HasNoPureBlack)
{
    const QImage skin = plateSkin();
    for (int y = 0; y < skin.height(); ++y) {
        for (int x = 0; x < skin.width(); ++x)
            ASSERT_NE(skin.pixel(x, y), qRgb(0, 0, 0)) << "at " << x << ", " << y;
    }
}

TEST(PlateSkin, ScreenShadesFromLightCyanToBlue)
{
    const QImage skin = plateSkin();
    // Just inside the screen's left edge, clear of its rim and its gloss.
    EXPECT_TRUE(near(skin.pixel(30, 56), qRgb(181, 247, 255), 6));
    EXPECT_TRUE(near(skin.pixel(30, 131), qRgb(146, 198, 255), 6));
    // Darker blue towards the lower right corner.
    EXPECT_LT(luminance(skin.pixel(272, 129)), luminance(skin.pixel(30, 131)) - 20);
    EXPECT_GT(qBlue(skin.pixel(272, 129)), qRed(skin.pixel(272, 129)) + 60);
}

TEST(PlateSkin, ControlsLieOnTheirParts)
{
    // These rectangles give position and size, unlike kPlate's two corners: QRect(32, 56, 13, 13)
    // covers columns 32 to 44 and rows 56 to 68.
    struct Case {
        const char* control;
        QRect area;
        bool onScreen;
    };
    const Case cases[] = {
        {"label Ad", QRect(32, 56, 13, 13), true},
        {"label Soyad", QRect(160, 56, 30, 13), true},
        {"label Telefon1", QRect(32, 96, 42, 13), true},
        {"label Telefon2", QRect(160, 96, 42, 13), true},
        {"edit AD", QRect(32, 72, 113, 21), true},
        {"edit SOYAD", QRect(160, 72, 113, 21), true},
        {"edit TELEFON1", QRect(32, 110, 113, 21), true},
        {"edit TELEFON2", QRect(160, 110, 113, 21), true},
        {"navigator, on the top strip", QRect(38, 25, 226, 14), false},
        {"label kapat", QRect(136, 144, 30, 15), false},
    };
    // Takes in both ends of the screen's shading, (181, 247, 255) and (146, 198, 255), but not
    // white, whose red is not below its green.
    const auto screen = [](QRgb c) {
        return qBlue(c) >= 220 && qGreen(c) >= 140 && qRed(c) < qGreen(c);
    };
    // Red and blue must nearly agree, which rules out the screen's light cyan: 181 and 255 are 74
    // apart.
    const auto lightGrey = [](QRgb c) {
        return std::abs(qRed(c) - qBlue(c)) < 24 && luminance(c) > 190;
    };
    const QImage skin = plateSkin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        const std::function<bool(QRgb)> looksRight = c.onScreen ? screen : lightGrey;
        EXPECT_GE(shareOf(skin, c.area, looksRight), 0.9);
    }
    // The strips are raised: lighter along the top edge than along the bottom one.
    for (int top : {23, 143})
        EXPECT_GT(luminance(skin.pixel(150, top + 1)), luminance(skin.pixel(150, top + 15)) + 30);
}
