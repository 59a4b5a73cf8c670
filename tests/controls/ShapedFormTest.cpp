/*
 * Checks windows cut to the outline of a picture, where pixels of the key colour fall outside the
 * window. A skin widget lying on the form takes the picture, sizes itself or the form, sets the
 * form's mask and handles dragging. The expected outline is read directly from the fixture image
 * or from what the skin has drawn, then compared with the mask pixel by pixel. Most tests set the
 * skin's properties before the form is shown, and some then resize the shown form.
 */
#include "TApplication.h"
#include "TBMShapedForm.h"
#include "TForm.h"
#include "TYusoftGradientButton.h"
#include "TestSupport.h"

#include <QPainter>
#include <QTest>
#include <QWindow>

namespace {

const QString fixture = QStringLiteral(":/fixtures/shape.xpm");
// Includes the full alpha byte, because QImage::pixel returns opaque pixels with alpha 0xFF and
// the comparisons use the whole value.
const QRgb white = 0xFFFFFFFF;

// Whether each pixel of the fixture is inside its outline: every non-white pixel, not the two
// enclosed white ones.
bool fixtureInside(int x, int y)
{
    // Reads the picture itself rather than asking the skin, so the expectation does not depend on
    // the code under test.
    const QImage picture(fixture);
    return picture.pixel(x, y) != white;
}

// A window whose skin is made while the window is built, as the windows' layouts do it.
struct SkinnedForm : TForm {
    // Made in a member initialiser, so the skin already exists when CreateForm returns and SetUp
    // can fetch it.
    TBMShapedForm* skin = new TBMShapedForm(this);
};
// Filled in by CreateForm, like the other form pointers; SetUp reads it straight afterwards.
SkinnedForm* Skinned = nullptr;

class ShapedForm : public FormsTest {
protected:
    // A shortcut to the form's own skin; the fixture does not delete it.
    TBMShapedForm* skin = nullptr;

    void SetUp() override
    {
        Application->CreateForm(Skinned);
        skin = Skinned->skin;
    }
};

TEST_F(ShapedForm, AutoSizeGivesTheWindowThePictureSizeAndCutsItToTheOutline)
{
    skin->setAutoSize(true);
    skin->setPicture(fixture);

    EXPECT_EQ(Skinned->size(), QSize(10, 8));
    EXPECT_EQ(skin->geometry(), QRect(0, 0, 10, 8));
    EXPECT_TRUE(Skinned->windowFlags().testFlag(Qt::FramelessWindowHint));
    const QRegion mask = Skinned->mask();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(mask.contains(QPoint(x, y)), fixtureInside(x, y)) << x << "," << y;
    }
    // Tells matching by colour from filling inwards from the edge: a fill would never reach a
    // white pixel closed in by others.
    EXPECT_FALSE(mask.contains(QPoint(3, 3))) << "an enclosed white pixel is outside";
}

TEST_F(ShapedForm, KeyColourIsTheBottomLeftPixel)
{
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // The key is taken from (0, 2), the bottom-left of three rows. The same colour at (3, 0) must
    // drop out too, while white stays inside, so white is not a fixed key. The other pixels still
    // touch all four edges, which keeps the bounding box at 4 x 3.
    picture.setPixel(0, 2, qRgb(255, 0, 255));
    picture.setPixel(3, 0, qRgb(255, 0, 255));
    const QRegion region = TBMShapedForm::regionFromImage(picture);
    EXPECT_FALSE(region.contains(QPoint(0, 2)));
    EXPECT_FALSE(region.contains(QPoint(3, 0)));
    EXPECT_TRUE(region.contains(QPoint(1, 1)));
    EXPECT_EQ(region.boundingRect(), QRect(0, 0, 4, 3));
}

class StretchedShape : public ShapedForm, public ::testing::WithParamInterface<QSize> {};

// The outline follows the scaled picture exactly as it is drawn: a pixel is inside the window
// exactly when it is drawn in a colour other than the key colour.
TEST_P(StretchedShape, MaskIsTakenFromTheDrawnScaledPicture)
{
    const QSize size = GetParam();
    skin->setStretch(true);
    skin->setPicture(fixture);
    showAndWait(Skinned);
    Skinned->resize(size);
    // In stretch mode the skin has to follow the form's new size; the pixel loops below depend on
    // it.
    ASSERT_EQ(skin->size(), size);

    // Without an alpha channel each drawn pixel reads back with alpha 0xFF, so it can be compared
    // directly with `white`.
    const QImage drawn = skin->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(drawn.size(), size);
    const QRegion mask = Skinned->mask();
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            ASSERT_EQ(mask.contains(QPoint(x, y)), drawn.pixel(x, y) != white) << x << "," << y;
    }
    // Nearest-neighbour sampling keeps the enclosed holes.
    EXPECT_LT(mask.boundingRect().width() * mask.boundingRect().height(),
              size.width() * size.height());
}

// From the 10 x 8 fixture these give an exact doubling, an uneven enlargement, and one that
// shrinks the width while enlarging the height.
INSTANTIATE_TEST_SUITE_P(Sizes, StretchedShape,
                         ::testing::Values(QSize(20, 16), QSize(31, 13), QSize(7, 11)));

// With a factor of exactly two the expected mask follows by integer division, without looking at
// the drawing: window pixel (7, 5) belongs to picture cell (3, 2).
TEST_F(ShapedForm, StretchedByTwoEachPictureCellBecomesTwoByTwo)
{
    skin->setStretch(true);
    skin->setPicture(fixture);
    showAndWait(Skinned);
    Skinned->resize(20, 16);
    const QRegion mask = Skinned->mask();
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(mask.contains(QPoint(x, y)), fixtureInside(x / 2, y / 2)) << x << "," << y;
    }
}

// One attempt to drag: the button and modifiers held, whether the skin allows moving, and whether
// the window is expected to move.
struct DragCase {
    const char* name;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    bool moveable;
    bool moves;
};

class Dragging : public ShapedForm, public ::testing::WithParamInterface<DragCase> {};

TEST_P(Dragging, OnlyTheLeftButtonWithoutModifiersMovesTheWindow)
{
    const DragCase& c = GetParam();
    skin->setAutoSize(true);
    skin->setPicture(fixture);
    skin->setMoveable(c.moveable);
    Skinned->move(300, 200);
    showAndWait(Skinned);

    const QPoint start(4, 2);
    // The two button arguments follow Qt's mouse events: first the button that changed, then those
    // held. A move therefore changes none, and after the release none are held.
    sendMouse(skin, QEvent::MouseButtonPress, start, c.button, c.button, c.modifiers);
    sendMouse(skin, QEvent::MouseMove, start + QPoint(15, 7), Qt::NoButton, c.button, c.modifiers);
    // The window has moved (or not); the pointer moves on relative to the screen.
    const QPoint screen = Skinned->mapToGlobal(QPoint(0, 0));
    // Aims at screen point (300, 200) + (4, 2) + (25, 9) = (329, 211), expressed relative to
    // wherever the window is now. If it followed the first move to (315, 207), this gives (14, 4);
    // if it stayed, (29, 11).
    const QPoint next = QPoint(300, 200) + start + QPoint(25, 9) - screen;
    sendMouse(skin, QEvent::MouseMove, next, Qt::NoButton, c.button, c.modifiers);
    sendMouse(skin, QEvent::MouseButtonRelease, next, c.button, Qt::NoButton, c.modifiers);

    // The total pointer travel of (25, 9) must be the window's travel, giving (325, 209). Adding
    // up the moves wrongly, or ignoring that the window itself had moved, would end elsewhere.
    EXPECT_EQ(Skinned->pos(), c.moves ? QPoint(325, 209) : QPoint(300, 200));
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, Dragging,
    ::testing::Values(DragCase{"Left", Qt::LeftButton, Qt::NoModifier, true, true},
                      DragCase{"Right", Qt::RightButton, Qt::NoModifier, true, false},
                      DragCase{"Middle", Qt::MiddleButton, Qt::NoModifier, true, false},
                      DragCase{"LeftShift", Qt::LeftButton, Qt::ShiftModifier, true, false},
                      DragCase{"LeftCtrl", Qt::LeftButton, Qt::ControlModifier, true, false},
                      DragCase{"LeftAlt", Qt::LeftButton, Qt::AltModifier, true, false},
                      DragCase{"NotMoveable", Qt::LeftButton, Qt::NoModifier, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Through the window, as the pointer's events really arrive: a press on the skin drags, a press
// on a control lying on the skin does not.
TEST_F(ShapedForm, DragStartsOnTheSkinOnlyNotOnAControlOnIt)
{
    skin->setStretch(true);
    skin->setPicture(fixture);
    // Stretches the 10 x 8 picture tenfold, so there is room for a 17-pixel button with bare skin
    // around it.
    Skinned->resize(100, 80);
    auto* button = new TYusoftGradientButton(Skinned);
    button->setGeometry(40, 30, 17, 17);
    Skinned->move(300, 200);
    showAndWait(Skinned);
    QWindow* window = Skinned->windowHandle();

    // (45, 35) lies on the button, which starts at (40, 30); the press belongs to the button and
    // the window must stay put.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(45, 35));
    QTest::mouseMove(window, QPoint(65, 45));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(65, 45));
    EXPECT_EQ(Skinned->pos(), QPoint(300, 200));

    // (20, 20) is outside the button and falls in picture cell (2, 2), so the press reaches the
    // skin.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(window, QPoint(40, 30));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(40, 30));
    // Only the fact of moving is checked here; the exact distance is covered by the Dragging
    // cases.
    EXPECT_NE(Skinned->pos(), QPoint(300, 200));
}

TEST_F(ShapedForm, TransparentLeavesKeyColouredPixelsUnpainted)
{
    skin->setAutoSize(true);
    skin->setPicture(fixture);
    skin->setTransparent(true);
    QImage canvas(10, 8, QImage::Format_RGB32);
    // Black differs from the white key colour, so a key pixel that was painted after all would
    // show up.
    canvas.fill(Qt::black);
    // Empty render flags leave out the window background, which could otherwise fill the canvas
    // behind the unpainted pixels and hide the result.
    skin->render(&canvas, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(0, 0, 0));
    // An enclosed key pixel is left unpainted just like the corner, while (1, 1) shows that the
    // rest of the picture is still drawn.
    EXPECT_EQ(canvas.pixel(3, 3), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(1, 1), qRgb(0x30, 0x50, 0xA0));
}

} // namespace
