/*
 * Checks when a button or label counts as clicked, how the two look while pressed or hovered, and
 * what happens when a click handler throws. Gestures are mostly sent to the form's window, so Qt
 * itself decides which control gets each event; a few go straight to a control. The control always
 * lies in the same rectangle of the form, which is what gives the shared inside and outside points
 * their meaning. The look is checked by grabbing a control as an image and comparing pixels.
 */
#include "TApplication.h"
#include "TForm.h"
#include "TYuSoftLabel.h"
#include "TYusoftGradientButton.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <stdexcept>

namespace {

// Window coordinates: the control lies at (40, 30) to (56, 46).
const QRect controlRect(40, 30, 17, 17);
// In the control's own coordinates this is (8, 8), the centre of its 17 by 17 pixels.
const QPoint inside(48, 38);
// Outside the control but still within the 120 by 90 form, so the form's window gets these events
// too.
const QPoint outside(10, 10);

enum class Kind { Button, Label };

// A mouse gesture and the number of clicks it must give. It receives both the window and the
// control, and uses the one it sends its events to.
struct Gesture {
    const char* name;
    std::function<void(QWindow*, QWidget*)> perform;
    int clicks;
};

// Runs each gesture on each kind of control, so button and label are held to the same rules.
class ClickRules : public FormsTest,
                   public ::testing::WithParamInterface<std::tuple<Kind, Gesture>> {
protected:
    // Held as a plain QWidget because the two kinds have different classes. The form is its parent
    // and deletes it.
    QWidget* control = nullptr;

    void SetUp() override
    {
        Application->CreateForm(MainWindow);
        MainWindow->resize(120, 90);
        if (std::get<Kind>(GetParam()) == Kind::Button)
            control = new TYusoftGradientButton(MainWindow);
        else
            control = new TYuSoftLabel(MainWindow);
        control->setGeometry(controlRect);
        showAndWait(MainWindow);
    }
};

TEST_P(ClickRules, ClickIsALeftReleaseInsideAfterALeftPressInside)
{
    // The signal is looked up by its text form, since QWidget has no clicked() and the control's
    // type is known only at run time.
    QSignalSpy clicked(control, SIGNAL(clicked()));
    std::get<Gesture>(GetParam()).perform(MainWindow->windowHandle(), control);
    EXPECT_EQ(clicked.count(), std::get<Gesture>(GetParam()).clicks);
}

const Gesture gestures[] = {
    {"Click", [](QWindow* w, QWidget*) { QTest::mouseClick(w, Qt::LeftButton, {}, inside); }, 1},
    {"RightClick", [](QWindow* w, QWidget*) { QTest::mouseClick(w, Qt::RightButton, {}, inside); },
     0},
    {"PressInsideReleaseOutside",
     [](QWindow* w, QWidget*) {
         // After a press Qt sends moves and the release to the pressed control even when the
         // pointer has left it. So the control does see this release and must reject it by its
         // position.
         QTest::mousePress(w, Qt::LeftButton, {}, inside);
         QTest::mouseMove(w, outside);
         QTest::mouseRelease(w, Qt::LeftButton, {}, outside);
     },
     0},
    {"PressOutsideReleaseInside",
     [](QWindow* w, QWidget*) {
         // Here the press goes to the form, which keeps the mouse until the release.
         QTest::mousePress(w, Qt::LeftButton, {}, outside);
         QTest::mouseMove(w, inside);
         QTest::mouseRelease(w, Qt::LeftButton, {}, inside);
     },
     0},
    {"LeaveAndComeBackBeforeRelease",
     [](QWindow* w, QWidget*) {
         // Leaving the control does not cancel the press; what counts is where the button is
         // released.
         QTest::mousePress(w, Qt::LeftButton, {}, inside);
         QTest::mouseMove(w, outside);
         QTest::mouseMove(w, inside);
         QTest::mouseRelease(w, Qt::LeftButton, {}, inside);
     },
     1},
    // Press, release, then the second press arrives as a double click: one click in all.
    {"DoubleClick", [](QWindow* w, QWidget*) { QTest::mouseDClick(w, Qt::LeftButton, {}, inside); },
     1},
    // Delivered straight to the control, the second press may come as a press and a double click.
    {"DoubleClickWithSecondPress",
     [](QWindow*, QWidget* c) {
         // In the control's own coordinates, as these events bypass the window.
         const QPoint p(5, 5);
         sendMouse(c, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
         sendMouse(c, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
         sendMouse(c, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
         // The second press has already been delivered on the line above. Neither it, the double
         // click nor the last release may add to the one click of the first pair.
         sendMouse(c, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
         sendMouse(c, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
     },
     1},
};

// Two kinds with seven gestures make 14 tests, with names such as "ButtonRightClick". Test names
// must be unique and may hold no spaces or punctuation, so gesture names are single words.
INSTANTIATE_TEST_SUITE_P(
    Gestures, ClickRules,
    ::testing::Combine(::testing::Values(Kind::Button, Kind::Label), ::testing::ValuesIn(gestures)),
    [](const auto& info) {
        return std::string(std::get<Kind>(info.param) == Kind::Button ? "Button" : "Label") +
               std::get<Gesture>(info.param).name;
    });

class ClickHandlerError : public FormsTest, public ::testing::WithParamInterface<Kind> {};

// The error box comes up with the control already released; the program goes on.
TEST_P(ClickHandlerError, IsShownInTheErrorBoxAfterTheControlIsReleased)
{
    Application->CreateForm(MainWindow);
    MainWindow->resize(120, 90);
    QWidget* control = nullptr;
    if (GetParam() == Kind::Button)
        control = new TYusoftGradientButton(MainWindow);
    else
        control = new TYuSoftLabel(MainWindow);
    control->setGeometry(controlRect);
    showAndWait(MainWindow);
    int clicks = 0;
    // One of these two is null, which later tells the kinds apart.
    auto* button = qobject_cast<TYusoftGradientButton*>(control);
    auto* label = qobject_cast<TYuSoftLabel*>(control);
    const auto fail = [&clicks] {
        ++clicks;
        throw std::runtime_error("Key violation");
    };
    if (button)
        QObject::connect(button, &TYusoftGradientButton::clicked, fail);
    else
        QObject::connect(label, &TYuSoftLabel::clicked, fail);
    QString shown;
    // Starts as true so that the check fails if no box comes up to set it.
    bool downWhileShown = true;
    const auto clickAndCloseTheBox = [&] {
        // Emptied before each click, so a missing second box cannot pass with the text of the
        // first.
        shown.clear();
        // Scheduled before the click, because the box opens inside the mouseClick call and blocks
        // it until OK is pressed.
        later([&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                // A label has no pressed state to ask for, so it counts as released.
                downWhileShown = button && button->isDown();
                box->button(QMessageBox::Ok)->click();
            }
        });
        QTest::mouseClick(MainWindow->windowHandle(), Qt::LeftButton, {}, inside);
    };

    clickAndCloseTheBox();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(shown, QStringLiteral("Key violation."));
    EXPECT_FALSE(downWhileShown);
    // The second click shows that the exception left no half-finished press behind in the control.
    clickAndCloseTheBox();
    EXPECT_EQ(clicks, 2) << "the control still works";
    EXPECT_EQ(shown, QStringLiteral("Key violation."));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ClickHandlerError, ::testing::Values(Kind::Button, Kind::Label),
                         [](const auto& info) {
                             return std::string(info.param == Kind::Button ? "Button" : "Label");
                         });

class GradientButton : public FormsTest {
protected:
    TYusoftGradientButton* button = nullptr;

    void SetUp() override
    {
        Application->CreateForm(MainWindow);
        MainWindow->resize(120, 90);
        button = new TYusoftGradientButton(MainWindow);
        button->setGeometry(controlRect);
        showAndWait(MainWindow);
    }
};

TEST_F(GradientButton, IsSunkenWhilePressedInsideAndUntilItsHandlerReturns)
{
    QWindow* w = MainWindow->windowHandle();
    bool downInHandler = false;
    // Records the state from within the handler: the button must still be down there, and up once
    // the release has been dealt with.
    QObject::connect(button, &TYusoftGradientButton::clicked,
                     [&] { downInHandler = button->isDown(); });

    QTest::mousePress(w, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(button->isDown());
    QTest::mouseMove(w, outside);
    EXPECT_FALSE(button->isDown());
    QTest::mouseMove(w, inside);
    EXPECT_TRUE(button->isDown());
    QTest::mouseRelease(w, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(downInHandler);
    EXPECT_FALSE(button->isDown());
}

TEST_F(GradientButton, FaceRunsFromLightColourAtTheLeftToShadowColourAtTheRight)
{
    button->setLightColor(QColor(255, 255, 255));
    button->setShadowColor(QColor(0, 64, 128));
    // At a width of 50 the two-pixel edge covers columns 0, 1, 48 and 49, so 2 and 47 are the
    // outermost columns of the face. Row 8 is the middle of 17.
    button->resize(50, 17);
    const QImage face = button->grab().toImage();
    // Inside the two-pixel edge, away from the (empty) caption.
    for (int x : {2, 10, 25, 47})
        EXPECT_EQ(face.pixelColor(x, 8), TYusoftGradientButton::gradientColor(
                                             button->LightColor(), button->ShadowColor(), x, 50))
            << x;
    EXPECT_EQ(TYusoftGradientButton::gradientColor(Qt::white, QColor(0, 64, 128), 0, 50),
              QColor(Qt::white));
    // The last column, 49, has exactly the shadow colour, so the run is spread over width - 1
    // steps and not over 50.
    EXPECT_EQ(TYusoftGradientButton::gradientColor(Qt::white, QColor(0, 64, 128), 49, 50),
              QColor(0, 64, 128));
}

TEST_F(GradientButton, NeverTakesFocusShowsTheHandAndItsHintOnlyWithShowHint)
{
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    button->setHint(QStringLiteral("Kayıt Arama"));
    // A hint alone is stored but not shown: the tooltip stays empty until ShowHint is switched on.
    EXPECT_TRUE(button->toolTip().isEmpty());
    button->setShowHint(true);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Kayıt Arama"));
}

// Where the pointer is, and which of the two colours must then appear somewhere in the label.
struct HoverCase {
    const char* name;
    bool underMouse;
    bool yellowDrawn;
    bool shadowDrawn;
};

class EngravedLabel : public FormsTest, public ::testing::WithParamInterface<HoverCase> {};

// Engraved at rest; plain with a yellow outline under the pointer.
TEST_P(EngravedLabel, DrawsTheLookForWhereThePointerIs)
{
    Application->CreateForm(MainWindow);
    auto* label = new TYuSoftLabel(MainWindow);
    label->setCaption(QStringLiteral("x"));
    // A large letter in a fixed pixel size, so that its strokes give pixels of the pure colour and
    // not just blended edges.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(21);
    label->setFont(font);
    label->setGeometry(10, 10, 20, 26);
    label->setColor(Qt::white);
    label->setFontColor(Qt::black);
    label->setTextStyle(TYuSoftLabel::tsRecessed);
    // Both shadow colours are the same grey, so under the pointer the grey is missing because no
    // shadow is drawn, not because its colour changed.
    label->setShadowColor(QColor(128, 128, 128));
    label->setOnMouseShadowColor(QColor(128, 128, 128));
    showAndWait(MainWindow);

    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    // Both cases enter first. The one at rest then leaves again, so it also checks that the
    // engraved look comes back.
    QApplication::sendEvent(label, &enter);
    if (!GetParam().underMouse)
        QApplication::sendEvent(label, &leave);
    EXPECT_EQ(label->isUnderMouse(), GetParam().underMouse);

    // In RGB32 the pixels read back as opaque, which is how qRgb() builds the colours they are
    // compared with.
    const QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    bool yellow = false;
    bool shadow = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // One exact pixel is enough. The test sets no yellow anywhere, so finding it means the
            // label drew its outline.
            yellow |= image.pixel(x, y) == qRgb(255, 255, 0);
            shadow |= image.pixel(x, y) == qRgb(128, 128, 128);
        }
    }
    EXPECT_EQ(yellow, GetParam().yellowDrawn);
    EXPECT_EQ(shadow, GetParam().shadowDrawn);
    EXPECT_EQ(label->TextStyle(), TYuSoftLabel::tsRecessed) << "hovering keeps the settings";
}

INSTANTIATE_TEST_SUITE_P(Pointer, EngravedLabel,
                         ::testing::Values(HoverCase{"AtRest", false, false, true},
                                           HoverCase{"UnderPointer", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
