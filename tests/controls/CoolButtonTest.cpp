/*
 * Drives a real TCoolButton in a shown window and checks what it paints, signals and does with the
 * focus. The fixture builds the window, events sent by its helpers move the button from look to
 * look, and a grab of the widget gives the painted pixels. For the two stock glyphs those pixels
 * are compared with values worked out straight from the glyph picture, cell by cell. A glyph drawn
 * by the code itself then shows which cell belongs to which look. The remaining cases count
 * clicked signals and follow the focus.
 */
#include "Skins.h"
#include "TCoolButton.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using Look = TCoolButton::Look;

constexpr int kCell = 18;
// The face is one pixel smaller than a cell, so the cell's last row and column fall off it. With
// the pressed shift of 1, face pixels 1 to 16 show cell pixels 0 to 15.
constexpr int kFace = 17;
// qRgb sets the alpha to 255, so a pixel must be opaque, or be OR-ed with 0xFF000000, before it is
// compared with these two.
const QRgb kOlive = qRgb(128, 128, 0);
const QRgb kAqua = qRgb(0, 255, 255);

// The search window's button: a 17 x 17 face on a window, clAqua, with a glyph of 18 x 18 cells.
class CoolButton : public ::testing::Test {
protected:
    // The edit is made before the button, which puts it first in the tab order that the focus
    // tests rely on. If the window does not become active, the fatal failure keeps the test body
    // from running.
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(215, 120);
        edit = new QLineEdit(window.get());
        edit->setGeometry(56, 40, 113, 21);
        button = new TCoolButton(window.get());
        button->setGeometry(176, 40, kFace, kFace);
        button->setColor(QColor(kAqua));
        button->setGlyph(Skins::TickGlyph);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Works only from the normal look: it adds the events or the state that lead to the wanted
    // look and resets nothing, so a caller that tries several looks must undo each one. The
    // closing ASSERT leaves just this helper, not the calling test.
    void bringTo(Look look)
    {
        switch (look) {
        case Look::Normal:
            break;
        case Look::Hover:
            hover();
            break;
        case Look::Pressed:
            QTest::mousePress(button, Qt::LeftButton, {}, QPoint(8, 8));
            break;
        case Look::Disabled:
            button->setEnabled(false);
            break;
        }
        ASSERT_EQ(button->look(), look);
    }

    // Sends the enter event by hand, so the look does not depend on where the real pointer stands.
    void hover()
    {
        QEnterEvent enter(QPointF(8, 8), QPointF(8, 8), button->mapToGlobal(QPointF(8, 8)));
        QApplication::sendEvent(button, &enter);
    }

    // Format_RGB32 makes pixel() return opaque values, which can be compared with qRgb colours
    // directly.
    QImage face() { return button->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Owns the edit and the button as their parent widget; the two raw pointers below must not be
    // deleted.
    std::unique_ptr<QWidget> window;
    QLineEdit* edit = nullptr;
    TCoolButton* button = nullptr;
};

struct GlyphLook {
    const char* resource;
    Look look;
    // Column first, then row: {1, 0} starts at glyph pixel (18, 0) and {0, 1} at (0, 18).
    QPoint cell; // in the glyph, in cells
    int shift;   // pixels right and down
    bool bevel;
    // Read only when bevel is true.
    bool sunken;
};

// GoogleTest finds this by argument lookup and uses it to name a failing parameter instead of
// dumping its bytes.
void PrintTo(const GlyphLook& c, std::ostream* os)
{
    *os << c.resource << " look " << int(c.look);
}

class CoolButtonLooks : public CoolButton, public ::testing::WithParamInterface<GlyphLook> {};

// The glyph's pixel that lands on face pixel (x, y), its background in clAqua.
QRgb expectedFromGlyph(const QImage& glyph, const GlyphLook& c, int x, int y)
{
    // For the pressed cell {0, 1} with shift 1, face pixel (5, 5) gives gx = gy = 4 and reads
    // glyph pixel (4, 22). Face pixel (0, 5) gives gx = -1, which no cell pixel covers.
    const int gx = x - c.shift;
    const int gy = y - c.shift;
    if (gx < 0 || gy < 0)
        return kAqua; // uncovered by the shifted cell: the face
    const QRgb pixel = glyph.pixel(c.cell.x() * kCell + gx, c.cell.y() * kCell + gy) | 0xFF000000;
    return pixel == kOlive ? kAqua : pixel;
}

TEST_P(CoolButtonLooks, DrawsTheLooksCellInAquaAtTheTopLeftCorner)
{
    const GlyphLook& c = GetParam();
    button->setGlyph(c.resource);
    bringTo(c.look);
    // The expected picture is loaded from the resource itself and not asked of the button, so a
    // mistake in how the button cuts its cells cannot hide.
    const QImage glyph = QImage(c.resource).convertToFormat(QImage::Format_RGB32);
    const QImage drawn = face();
    ASSERT_EQ(drawn.size(), QSize(kFace, kFace));

    // With a bevel the comparison runs from 1 to 15, without one from 0 to 16.
    const int inner = c.bevel ? 1 : 0; // the bevel covers the outermost ring
    for (int y = inner; y < kFace - inner; ++y) {
        for (int x = inner; x < kFace - inner; ++x) {
            ASSERT_EQ(drawn.pixel(x, y), expectedFromGlyph(glyph, c, x, y))
                << "at " << x << ", " << y;
        }
    }
    if (!c.bevel)
        return;
    // Each edge is sampled at its middle, pixel 8, away from the corners where light and shadow
    // meet. A raised bevel is light at the left and top; a sunken one swaps the two colours.
    const QRgb light = button->palette().color(QPalette::Light).rgb();
    const QRgb shadow = button->palette().color(QPalette::Dark).rgb();
    EXPECT_EQ(drawn.pixel(0, 8), c.sunken ? shadow : light) << "left edge";
    EXPECT_EQ(drawn.pixel(8, 0), c.sunken ? shadow : light) << "top edge";
    EXPECT_EQ(drawn.pixel(kFace - 1, 8), c.sunken ? light : shadow) << "right edge";
    EXPECT_EQ(drawn.pixel(8, kFace - 1), c.sunken ? light : shadow) << "bottom edge";
}

INSTANTIATE_TEST_SUITE_P(
    TickAndCross, CoolButtonLooks,
    ::testing::Values(GlyphLook{Skins::TickGlyph, Look::Normal, {0, 0}, 0, false, false},
                      GlyphLook{Skins::TickGlyph, Look::Hover, {1, 0}, 0, true, false},
                      GlyphLook{Skins::TickGlyph, Look::Pressed, {0, 1}, 1, true, true},
                      GlyphLook{Skins::TickGlyph, Look::Disabled, {1, 1}, 0, false, false},
                      GlyphLook{Skins::CrossGlyph, Look::Normal, {0, 0}, 0, false, false},
                      GlyphLook{Skins::CrossGlyph, Look::Hover, {1, 0}, 0, true, false},
                      GlyphLook{Skins::CrossGlyph, Look::Pressed, {0, 1}, 1, true, true},
                      GlyphLook{Skins::CrossGlyph, Look::Disabled, {1, 1}, 0, false, false}));

TEST_F(CoolButton, NoOliveIsLeftAndTheBackgroundIsAqua)
{
    // Asks for the cells directly instead of grabbing the face, so the last row and column, which
    // the face cuts off, are checked too.
    for (Look look : {Look::Normal, Look::Hover, Look::Pressed, Look::Disabled}) {
        const QImage cell = button->cell(look);
        ASSERT_EQ(cell.size(), QSize(kCell, kCell));
        EXPECT_EQ(cell.pixel(1, 1) | 0xFF000000, kAqua);
        for (int y = 0; y < kCell; ++y) {
            for (int x = 0; x < kCell; ++x)
                ASSERT_NE(cell.pixel(x, y) | 0xFF000000, kOlive) << int(look);
        }
    }
    button->setColor(Qt::red);
    EXPECT_EQ(face().pixel(8, 1), qRgb(255, 0, 0)) << "a new colour draws a new background";
}

TEST_F(CoolButton, LooksFollowThePointerAndTheButton)
{
    hover();
    EXPECT_EQ(button->look(), Look::Hover);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(button->look(), Look::Pressed);
    // The pointer is still over the button after this release, so the look falls back to hover and
    // not to normal.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(button->look(), Look::Hover) << "released over the button";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(button->look(), Look::Normal);

    // No enter event comes before this press, and the release lies outside the 17 x 17 face, so no
    // hover may remain.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-60, 30));
    EXPECT_EQ(button->look(), Look::Normal) << "released away from the button";
}

// The two glyphs hold the same picture in their hover and pressed cells; a glyph whose four cells
// differ shows which cell each look takes, and that only the exact background colour goes.
TEST_F(CoolButton, EachLookTakesItsOwnCellAndOnlyTheExactBackgroundIsReplaced)
{
    // Indexed by the number of the look, so the enum values must run Normal, Hover, Pressed,
    // Disabled from 0 to 3.
    const QRgb cellColours[] = {qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200),
                                qRgb(90, 90, 90)};
    // One step of blue away from the background; a replacement with any tolerance would swallow
    // it.
    const QRgb nearOlive = qRgb(128, 128, 1);
    QImage glyph(2 * kCell, 2 * kCell, QImage::Format_RGB888);
    glyph.fill(QColor(kOlive));
    for (int look = 0; look < 4; ++look) {
        // The comparisons act as 0 or 1, which gives (0, 0), (18, 0), (0, 18) and (18, 18) for
        // looks 0 to 3.
        const QPoint origin = QPoint(look == 1 || look == 3, look >= 2) * kCell;
        for (int y = 6; y < 12; ++y) {
            for (int x = 6; x < 12; ++x)
                glyph.setPixel(origin + QPoint(x, y), cellColours[look]);
        }
        glyph.setPixel(origin + QPoint(3, 3), nearOlive);
    }
    TempDir dir;
    const QString path = QString::fromStdString((dir / "glyph.png").string());
    // PNG is lossless, so the near-olive pixel comes back from the file unchanged.
    ASSERT_TRUE(glyph.save(path));
    button->setGlyph(path);

    // Disabled has to come last, because bringTo() disables the button and nothing enables it
    // again.
    const Look looks[] = {Look::Normal, Look::Hover, Look::Pressed, Look::Disabled};
    for (Look look : looks) {
        SCOPED_TRACE(int(look));
        bringTo(look);
        // The sample points move with the picture: the block's first pixel is at (6, 6), or at (7,
        // 7) when pressed, and the pixel diagonally before it is still background.
        const int shift = look == Look::Pressed ? 1 : 0;
        const QImage drawn = face();
        EXPECT_EQ(drawn.pixel(6 + shift, 6 + shift), cellColours[int(look)]);
        EXPECT_EQ(drawn.pixel(5 + shift, 5 + shift), kAqua);
        EXPECT_EQ(drawn.pixel(3 + shift, 3 + shift), nearOlive);
        // A release off the button and a leave event bring it back to normal, where the next
        // bringTo() has to start.
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(100, 100));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
    }
}

struct ClickCase {
    const char* name;
    Qt::MouseButton mouseButton;
    QPoint release; // relative to the button
};

// Unlike a QAbstractButton, which clicks for a left release over itself, this button is expected
// to click for the right and middle buttons too, and for releases far outside it.
TEST_F(CoolButton, EveryReleaseItReceivesClicksWherever)
{
    const ClickCase cases[] = {
        {"left, over it", Qt::LeftButton, {8, 8}},
        {"left, dragged off over the edit", Qt::LeftButton, {-100, 5}},
        {"left, dragged off the window", Qt::LeftButton, {300, 300}},
        {"right, over it", Qt::RightButton, {8, 8}},
        {"right, dragged off", Qt::RightButton, {-100, 5}},
        {"middle", Qt::MiddleButton, {8, 8}},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each case starts counting at zero.
        QSignalSpy clicks(button, &TCoolButton::clicked);
        QTest::mousePress(button, c.mouseButton, {}, QPoint(8, 8));
        EXPECT_EQ(clicks.count(), 0) << "not on the press";
        // QTest hands the release to the button even when the point lies outside it, as a mouse
        // grab would.
        QTest::mouseRelease(button, c.mouseButton, {}, c.release);
        EXPECT_EQ(clicks.count(), 1);
        QTest::qWait(QApplication::doubleClickInterval() + 10); // two presses, not a double click
    }
}

TEST_F(CoolButton, NeverTakesTheFocusNorClicksFromTheKeyboard)
{
    edit->setFocus();
    // Without the focus in the edit at the start, the later check that it stayed there would prove
    // nothing.
    ASSERT_TRUE(edit->hasFocus());
    QSignalSpy clicks(button, &TCoolButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);

    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_FALSE(button->hasFocus()) << "no tab stop";
    // Sent straight to the button although it lacks the focus; the count stays at the one mouse
    // click.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(CoolButton, CanHaveFocusMakesItAKeyboardButton)
{
    button->setCanHaveFocus(true);
    QSignalSpy clicks(button, &TCoolButton::clicked);
    // The same Tab and Space that did nothing in the test before now reach the button and click
    // it.
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 1);
}

} // namespace
