/*
 * Checks the program icon's file format, its colours and the rough layout of its drawing. The
 * tests share only the colour constants and load the icon anew each time. One insists that every
 * visible pixel is opaque and of a standard colour, while the others use exact colour matches to
 * find the outline, the telephone and its keys.
 */
#include "PictureChecks.h"
#include "Skins.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

using namespace PictureChecks;

namespace {

// qRgb sets alpha to 255, so these entries match opaque pixels only.
const QSet<QRgb> kStandardColours{
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGrey = qRgb(128, 128, 128);
const QRgb kSilver = qRgb(192, 192, 192);

bool isTransparent(QRgb c)
{
    return qAlpha(c) == 0;
}

} // namespace

TEST(ProgramIcon, IsA32By32PaletteImage)
{
    const QByteArray png = readAll(Skins::Icon);
    EXPECT_EQ(pngHeader(png).colourType, 3) << "a palette image";
    EXPECT_EQ(QImage::fromData(png).size(), QSize(32, 32));
}

TEST(ProgramIcon, UsesOnlyTheStandardSixteenColoursOnTransparency)
{
    const QImage icon = load(Skins::Icon);
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const QRgb c = icon.pixel(x, y);
            if (isTransparent(c))
                continue;
            ASSERT_EQ(qAlpha(c), 255) << "half transparent at " << x << ", " << y;
            ASSERT_TRUE(kStandardColours.contains(c))
                << "a colour off the palette at " << x << ", " << y;
        }
    }
}

TEST(ProgramIcon, RedTelephoneWithBlackOutlineOnTransparentBackground)
{
    const QImage icon = load(Skins::Icon);
    // This has to come before the neighbour checks below: once the border is known to be
    // transparent, a visible pixel lies in rows and columns 1 to 30, so a step in any direction
    // stays inside the picture.
    for (int i = 0; i < 32; ++i) {
        for (QPoint p : {QPoint(i, 0), QPoint(i, 31), QPoint(0, i), QPoint(31, i)})
            ASSERT_TRUE(isTransparent(icon.pixel(p))) << "the border at " << p.x() << ", " << p.y();
    }
    QHash<QRgb, int> counts;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb c = icon.pixel(x, y);
            if (isTransparent(c))
                continue;
            ++counts[c];
            // Where the telephone meets the background, it is outlined in black.
            for (QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                if (isTransparent(icon.pixel(QPoint(x, y) + step))) {
                    ASSERT_EQ(c, kBlack) << "an edge that is not black at " << x << ", " << y;
                }
            }
        }
    }
    // A tie for first place still passes. An icon with no visible pixels would also pass the red
    // check, as 0 equals 0, but then fails the grey count.
    int mostUsed = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        mostUsed = std::max(mostUsed, it.value());
    EXPECT_EQ(counts.value(kRed), mostUsed) << "red is the telephone's colour";
    EXPECT_GT(counts.value(kGrey) + counts.value(kSilver), 40) << "a grey key pad";
}

TEST(ProgramIcon, HandsetLiesAboveTheKeyPad)
{
    const QImage icon = load(Skins::Icon);
    // 32 is one past the last row and means not found. Without any red the final check fails, as
    // 38 is below no possible row.
    int firstRed = 32;
    int firstGrey = 32;
    // Going from the bottom up, the last assignment wins, so each variable ends as the topmost row
    // holding its colour.
    for (int y = 31; y >= 0; --y) {
        for (int x = 0; x < 32; ++x) {
            if (icon.pixel(x, y) == kRed)
                firstRed = y;
            if (icon.pixel(x, y) == kGrey)
                firstGrey = y;
        }
    }
    // With the first red in row 5, grey may start no higher than row 12, since 5 + 6 = 11 must be
    // less.
    EXPECT_LT(firstRed + 6, firstGrey);
}
