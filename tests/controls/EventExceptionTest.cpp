// Every kind of event function of ours that can throw catches at its own boundary: the error box
// shows the failure and no exception reaches the application's last-resort catch (the fixture's
// TearDown checks that), so none ever unwinds through Qt's event code.
#include "RecordEditFixture.h"

#include "TCoolButton.h"
#include "TDBFinderEdit.h"
#include "TYuSoftLabel.h"
#include "TYusoftGradientButton.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>

#include <functional>
#include <optional>
#include <stdexcept>

namespace {

// One way into an event function that can throw; act() holds the steps that provoke each.
enum class Kind {
    GradientButtonClick,
    NotAnExceptionFromAClick,
    EngravedLabelClick,
    PictureButtonRelease,
    PictureButtonSpaceKey,
    NavigatorButtonClick,
    NavigatorRepeatTimer,
    EditKeyPress,
    EditInputMethodText,
    EditContextMenuPaste,
    EditFocusLeaving,
    SearchEditKeyRelease,
    AccessibilityPress,
};

// The name becomes the last part of the test's name, so it has to consist of letters, digits and
// underscores.
struct ThrowCase {
    const char* name;
    Kind kind;
    const char* shown; // the start of the error box's text
};

// GoogleTest finds this by its name and uses it in messages; otherwise it would print the
// structure as raw bytes.
void PrintTo(const ThrowCase& c, std::ostream* os)
{
    *os << c.name;
}

// A control elsewhere in the program that fails whenever the record changes.
struct FailingOnMove : TDataLink {
    // Off at first, so that record changes while the window is being set up pass quietly.
    bool armed = false;
    void RecordChanged() override
    {
        if (armed)
            throw EDatabaseError("Kayıt gösterilemedi");
    }
};

// A control that refuses the first name once it is written.
struct RefusingFirstName : TDataLink {
    void FieldChanged(TField& field) override
    {
        // Other fields pass, so the failure comes exactly when the first name is written.
        if (field.FieldName() == "AD")
            throw EDatabaseError("Ad boş olamaz");
    }
};

class EventException : public RecordEditFixture, public ::testing::WithParamInterface<ThrowCase> {
protected:
    // The record-edit window's controls, and beside them one of each clicking control, each with
    // a failing click handler, and a search edit.
    void SetUp() override
    {
        open({"Ali", "Veli"});
        gradientButton = add<TYusoftGradientButton>(QRect(5, 150, 17, 17));
        label = add<TYuSoftLabel>(QRect(30, 150, 12, 24));
        label->setCaption("x");
        coolButton = add<TCoolButton>(QRect(50, 150, 17, 17));
        finderEdit = add<TDBFinderEdit>(QRect(80, 150, 113, 21));
        finderEdit->setDataField("AD");
        finderEdit->setDataSource(&DataSource1);
        failingOnMove.SetDataSource(&DataSource1);
        // The handlers call the member at the time of the click, so act() can still replace fail
        // after the connections are made.
        QObject::connect(gradientButton, &TYusoftGradientButton::clicked, [this] { fail(); });
        QObject::connect(label, &TYuSoftLabel::clicked, [this] { fail(); });
        QObject::connect(coolButton, &TCoolButton::clicked, [this] { fail(); });
    }

    // Prepares one failure and sets it off through real or simulated events. Nothing is caught
    // here: an exception that got out of the control's event function would show up as a failure
    // of the test.
    void act(Kind kind)
    {
        switch (kind) {
        case Kind::GradientButtonClick:
            return clickOnScreen(gradientButton);
        case Kind::NotAnExceptionFromAClick:
            // An int matches no handler for std::exception, so this checks the catch for
            // everything else, which has no message to show.
            fail = [] { throw 42; };
            return clickOnScreen(gradientButton);
        case Kind::EngravedLabelClick:
            return clickOnScreen(label);
        case Kind::PictureButtonRelease:
            // The right button is used here, whose release sends the clicked signal as well.
            return clickOnScreen(coolButton, Qt::RightButton);
        case Kind::PictureButtonSpaceKey:
            // The key goes to whichever control has the focus, so the button must first be allowed
            // to take it.
            coolButton->setCanHaveFocus(true);
            coolButton->setFocus();
            return key(Qt::Key_Space);
        case Kind::NavigatorButtonClick:
            insertDuplicate();
            return clickOnScreen(navigator->Button(Btn::nbPost));
        case Kind::NavigatorRepeatTimer:
            return holdNextUntilTheRepeatStops();
        case Kind::EditKeyPress:
            lockCurrentRecord();
            return type("x");
        // Text from an input method arrives in an event of its own rather than as a key press, so
        // it takes another way into the edit.
        case Kind::EditInputMethodText: {
            lockCurrentRecord();
            QInputMethodEvent composing;
            composing.setCommitString("ş");
            QApplication::sendEvent(&edit(Ad), &composing);
            return;
        }
        case Kind::EditContextMenuPaste:
            lockCurrentRecord();
            return pasteFromTheContextMenu();
        case Kind::EditFocusLeaving:
            // Attached in this case alone, since it would also refuse the first names written in
            // the others. Tab leaves the edit, which writes "Can" to the field, and the refusal
            // comes from there.
            refusing.SetDataSource(&DataSource1);
            type("Can");
            return key(Qt::Key_Tab);
        case Kind::SearchEditKeyRelease:
            finderEdit->setFocus();
            // Armed after the focus has moved, so that the search for "v", which leaves Ali for
            // Veli, is what fails.
            failingOnMove.armed = true;
            return type("v");
        case Kind::AccessibilityPress:
            // A screen reader's press clicks once its call has returned.
            QAccessible::queryAccessibleInterface(gradientButton)
                ->actionInterface()
                ->doAction(QAccessibleActionInterface::pressAction());
            QCoreApplication::processEvents();
            return;
        }
    }

private:
    // The window is the parent and so deletes the control. It needs its own show(), because a
    // child added to a visible window stays hidden.
    template <typename Control> Control* add(QRect geometry)
    {
        auto* control = new Control(window.get());
        control->setGeometry(geometry);
        control->show();
        return control;
    }

    // Sends the click to the native window at the control's centre, so Qt finds the control and
    // delivers the event as it would for a real mouse.
    void clickOnScreen(QWidget* control, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(window->windowHandle(), button, Qt::NoModifier,
                          control->mapTo(window.get(), control->rect().center()));
    }

    // Another program holds the lock of the current record, so starting to edit fails.
    void lockCurrentRecord()
    {
        // A second table object, set up like the first, opens at the same first record and holds
        // it in edit state. It is a member so that the lock lasts until the test is over.
        lockHolder.emplace();
        configure(*lockHolder);
        lockHolder->Open();
        lockHolder->Edit();
    }

    // A new entry whose first name the table already holds: posting it fails.
    void insertDuplicate()
    {
        click(Btn::nbInsert);
        type("Veli");
    }

    void holdNextUntilTheRepeatStops()
    {
        insertDuplicate();
        // Here the real timer must fire, since calling the expiry directly would bypass the event
        // function under test.
        navigator->setRepeatPauses(1, 1);
        QWidget* next = navigator->Button(Btn::nbNext);
        QTest::mousePress(next, Qt::LeftButton);
        // Waiting runs the event loop. The failing step stops the repeat, which ends the wait; the
        // release afterwards must not bring a second error box.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !navigator->RepeatTimer().isActive(); }));
        QTest::mouseRelease(next, Qt::LeftButton);
    }

    void pasteFromTheContextMenu()
    {
        QGuiApplication::clipboard()->setText("ye");
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                  edit(Ad).mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&edit(Ad), &request);
        // The menu is open without blocking, so it can be fetched as the active popup once the
        // event has been handled.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        // The action is looked up by Qt's object name for it, which does not change with the
        // language of the menu.
        menu->findChild<QAction*>("edit-paste")->trigger();
        menu->close();
    }

    // What the click handlers do unless a case replaces it.
    std::function<void()> fail = [] { throw std::runtime_error("Kayıt bulunamadı"); };
    TYusoftGradientButton* gradientButton = nullptr;
    TYuSoftLabel* label = nullptr;
    TCoolButton* coolButton = nullptr;
    TDBFinderEdit* finderEdit = nullptr;
    FailingOnMove failingOnMove;
    RefusingFirstName refusing;
    std::optional<TTable> lockHolder;
};

TEST_P(EventException, IsShownAndGoesNoFurtherThanTheEventFunction)
{
    act(GetParam().kind);
    const std::vector<QString> shown = errors();
    // Exactly one box: none would mean a swallowed failure, two a failure reported twice. The test
    // ends here otherwise, as the next line reads the first text.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].startsWith(QString::fromUtf8(GetParam().shown))) << shown[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EventException,
    ::testing::Values(
        ThrowCase{"GradientButtonClick", Kind::GradientButtonClick, "Kayıt bulunamadı."},
        ThrowCase{"NotAnExceptionFromAClick", Kind::NotAnExceptionFromAClick, "Unknown error."},
        ThrowCase{"EngravedLabelClick", Kind::EngravedLabelClick, "Kayıt bulunamadı."},
        ThrowCase{"PictureButtonRelease", Kind::PictureButtonRelease, "Kayıt bulunamadı."},
        ThrowCase{"PictureButtonSpaceKey", Kind::PictureButtonSpaceKey, "Kayıt bulunamadı."},
        ThrowCase{"NavigatorButtonClick", Kind::NavigatorButtonClick, "Key violation."},
        ThrowCase{"NavigatorRepeatTimer", Kind::NavigatorRepeatTimer, "Key violation."},
        ThrowCase{"EditKeyPress", Kind::EditKeyPress, "Record locked by another user."},
        ThrowCase{"EditInputMethodText", Kind::EditInputMethodText,
                  "Record locked by another user."},
        ThrowCase{"EditContextMenuPaste", Kind::EditContextMenuPaste,
                  "Record locked by another user."},
        ThrowCase{"EditFocusLeaving", Kind::EditFocusLeaving, "Ad boş olamaz."},
        ThrowCase{"SearchEditKeyRelease", Kind::SearchEditKeyRelease, "Kayıt gösterilemedi."},
        ThrowCase{"AccessibilityPress", Kind::AccessibilityPress, "Kayıt bulunamadı."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
