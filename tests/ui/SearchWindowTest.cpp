/*
 * Drives the modal search window, Form3, from the main window, Form1, over a phone book of six
 * entries, and checks what typing, Tab, the buttons and reopening do to both. SetUp leaves the
 * main window shown and active. A test then hands its actions to whileOpen, which clicks "?" and
 * runs them inside the modal loop, since the click does not return before the search window
 * closes. Both windows follow the current record of Form1->Table1, so a search shows in the main
 * window's texts and in the edit that was not typed into.
 */
#include "WindowFixture.h"

#include "TApplication.h"
#include "Unit1.h"
#include "Unit3.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>

namespace {

// Stands for "the window was still open when the test's actions were done".
constexpr int stillOpen = 99;

class SearchWindowTest : public WindowFixture {
protected:
    // In first-name order: Ahmet, Ayla, Burak, Çiçek, Ömer, Zeki. Three surnames begin with "Ka".
    void SetUp() override
    {
        // Inserted out of first-name order, so a test that steps from Ahmet to Ayla to Burak sees
        // the table's sorting and not the order of insertion.
        makePhoneBook({{"Zeki", "Kara", "0532", ""},
                       {"Ahmet", "Yılmaz", "0212", ""},
                       {"Ömer", "Kaplan", "0216", ""},
                       {"Ayla", "Demir", "0533", ""},
                       {"Çiçek", "Kaya", "0535", ""},
                       {"Burak", "Şahin", "0536", ""}});
        // The book has to exist first: the new windows already show its first entry before
        // anything is clicked.
        createWindows();
        showMainWindow();
    }

    // As in the program, the main window is the active one when "?" is clicked.
    static void showMainWindow()
    {
        Form1->show();
        // ASSERT needs a function that returns void, and it ends only this one; the caller carries
        // on after a failure.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    }

    // Opens the search window with the main window's "?" and runs `actions` inside its modal
    // loop. Returns the modal result, or stillOpen when the actions left the window open.
    static int whileOpen(const std::function<void()>& actions)
    {
        // Queued before the click, because the click stays in the modal loop until the window
        // closes; the timer fires inside that loop. Capturing by reference works since whileOpen
        // is still on the stack then.
        QTimer::singleShot(0, [&] {
            // EXPECT and not ASSERT: an early return here would skip the closing below and leave
            // the modal loop running.
            EXPECT_TRUE(QTest::qWaitForWindowActive(Form3));
            actions();
            // Actions that did not close the window would keep the click from ever returning, so a
            // result is set for them. 99 has to differ from mrOk and mrCancel for a test to tell
            // the cases apart.
            if (Form3->ModalResult() == TForm::mrNone)
                Form3->setModalResult(stillOpen);
        });
        click(Form1->YusoftGradientButton2);
        EXPECT_TRUE(QTest::qWaitForWindowActive(Form1)) << "the main window is active again";
        return Form3->ModalResult();
    }

    // Sends key events that carry their text, because QTest::keyClick takes a plain char, which
    // cannot hold a letter such as "ş". Characters go to the given widget one by one, whether or
    // not it has the focus.
    static void type(QWidget* edit, const QString& text)
    {
        for (QChar c : text) {
            // Qt's key codes for letters are those of the capitals: "a" is sent as 0x41,
            // Qt::Key_A, with the text "a".
            const int key = c.isLetter() ? c.toUpper().unicode() : c.unicode();
            QTest::sendKeyEvent(QTest::Press, edit, Qt::Key(key), QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, edit, Qt::Key(key), QString(c), Qt::NoModifier);
        }
    }

    static std::string shownFirstName() { return Form1->DBText1->text().toStdString(); }
    // Reads the table itself, where shownFirstName reads what the main window displays; comparing
    // both tells a moved record from a display that lags behind.
    static std::string current() { return Form1->Table1.FieldByName("AD").AsString(); }
};

} // namespace

TEST_F(SearchWindowTest, FollowsTheCurrentEntryWhileHiddenAndNeverShowsTheStoredTexts)
{
    EXPECT_EQ(Form3->DBFinderEdit1->text(), "Ahmet");
    EXPECT_EQ(Form3->DBFinderEdit2->text(), "Yılmaz");
    // Each click moves one entry on: Ahmet, Ayla, Burak. The search window is hidden meanwhile and
    // must still follow.
    click(Form1->YusoftGradientButton3);
    click(Form1->YusoftGradientButton3);
    whileOpen([] {
        EXPECT_EQ(Form3->DBFinderEdit1->text(), "Burak");
        EXPECT_EQ(Form3->DBFinderEdit2->text(), "Şahin");
        EXPECT_TRUE(Form3->DBFinderEdit1->hasFocus());
        EXPECT_EQ(Form3->DBFinderEdit1->selectedText(), "Burak");
        EXPECT_TRUE(TApplication::IsBlockedByModal(Form1)) << "the main window waits";
        // A child widget is disabled along with its parent, so this would fail if the main window
        // were blocked by disabling it.
        EXPECT_TRUE(Form1->YuSoftLabel2->isEnabled()) << "the main window keeps its look";
        // Had this click got through, the main window would show Çiçek, the entry after Burak.
        clickThroughWindow(Form1->YusoftGradientButton3);
        EXPECT_EQ(shownFirstName(), "Burak") << "the main window took a click";
    });
    EXPECT_FALSE(Form3->isVisible());
    EXPECT_FALSE(TApplication::IsBlockedByModal(Form1));
    // The same click as inside the loop, now taken: this shows that the earlier one was aimed at
    // the button and was held back by the modal window alone.
    clickThroughWindow(Form1->YusoftGradientButton3);
    EXPECT_EQ(shownFirstName(), "Çiçek") << "the main window takes clicks again";
}

// Each case types into one edit, step by step, and after each step compares the current entry and
// both edits. The edit typed into keeps the typed text, while the other shows the current entry's
// field. A miss leaves the entry where it was: "ayx" stays on Ayla. An emptied edit leads back to
// the first entry, Ahmet.
TEST_F(SearchWindowTest, EachKeyMakesTheFirstMatchCurrentInEveryWindow)
{
    struct Step {
        const char* typed; // appended to the edit's text; "\b" is Backspace
        const char* current;
        const char* firstNameEdit;
        const char* surnameEdit;
    };
    struct Case {
        const char* name;
        // True types into DBFinderEdit2, false into DBFinderEdit1.
        bool surname;
        // A surname search also takes the first match in first-name order: "K" fits Çiçek Kaya,
        // Ömer Kaplan and Zeki Kara and gives Çiçek, "Kap" gives Ömer. Then "\bra" turns "Kap"
        // into "Ka" and "Kara", which gives Zeki.
        std::vector<Step> steps;
    } cases[] = {
        {"first name",
         false,
         {{"a", "Ahmet", "a", "Yılmaz"},
          {"y", "Ayla", "ay", "Demir"},
          {"x", "Ayla", "ayx", "Demir"},
          {"\b", "Ayla", "ay", "Demir"},
          {"\b\b", "Ahmet", "", "Yılmaz"}}},
        {"surname shared by three",
         true,
         {{"K", "Çiçek", "Çiçek", "K"},
          {"ap", "Ömer", "Ömer", "Kap"},
          {"\bra", "Zeki", "Zeki", "Kara"}}},
        {"surname with a Turkish letter", true, {{"ş", "Burak", "Burak", "ş"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the windows and the table, so each has to start from Ahmet again.
        Form1->Table1.First();
        whileOpen([&] {
            TDBFinderEdit* edit = c.surname ? Form3->DBFinderEdit2 : Form3->DBFinderEdit1;
            edit->setFocus(Qt::TabFocusReason);
            // From an empty edit, the text expected after a step is exactly what the steps so far
            // have typed.
            edit->clear();
            for (const Step& step : c.steps) {
                SCOPED_TRACE(QString::fromUtf8(step.typed).replace('\b', "<BS>").toStdString());
                // Goes by QChar and not by byte: "ş" is two bytes in UTF-8 but one QChar, and must
                // arrive as one key.
                for (QChar ch : QString::fromUtf8(step.typed)) {
                    if (ch == '\b')
                        QTest::keyClick(edit, Qt::Key_Backspace);
                    else
                        type(edit, ch);
                }
                EXPECT_EQ(shownFirstName(), step.current) << "the main window shows it at once";
                EXPECT_EQ(Form3->DBFinderEdit1->text(), QString::fromUtf8(step.firstNameEdit));
                EXPECT_EQ(Form3->DBFinderEdit2->text(), QString::fromUtf8(step.surnameEdit));
            }
            Form3->CoolButton2->Click();
        });
    }
}

// Leaving an edit whose text was found fills in the whole field, "bu" becoming "Burak"; text
// without a match stays as typed.
TEST_F(SearchWindowTest, TabMovesBetweenTheEditsOnlyAndCompletesAFoundText)
{
    whileOpen([] {
        type(Form3->DBFinderEdit1, "bu");
        QTest::keyClick(Form3->DBFinderEdit1, Qt::Key_Tab);
        EXPECT_EQ(Form3->DBFinderEdit1->text(), "Burak");
        // On failure this leaves only the actions; whileOpen then closes the window with
        // stillOpen.
        ASSERT_TRUE(Form3->DBFinderEdit2->hasFocus());
        EXPECT_EQ(Form3->DBFinderEdit2->selectedText(), "Şahin");

        QTest::keyClick(Form3->DBFinderEdit2, Qt::Key_Tab);
        EXPECT_TRUE(Form3->DBFinderEdit1->hasFocus()) << "the buttons are no tab stops";
        // Tabbing into the edit selects its text, so the typing replaces "Burak" instead of adding
        // to it.
        type(Form3->DBFinderEdit1, "bux");
        QTest::keyClick(Form3->DBFinderEdit1, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(Form3->DBFinderEdit2->hasFocus());
        EXPECT_EQ(Form3->DBFinderEdit1->text(), "bux") << "a miss is not completed";
        Form3->CoolButton1->Click();
    });
}

TEST_F(SearchWindowTest, BothButtonsCloseWithTheirResultsAndKeepTheFoundEntry)
{
    struct Case {
        const char* name;
        std::function<void()> close;
        int result;
    } cases[] = {
        {"tick", [] { click(Form3->CoolButton1); }, TForm::mrOk},
        {"cross", [] { click(Form3->CoolButton2); }, TForm::mrCancel},
        {"tick, right button", [] { QTest::mouseClick(Form3->CoolButton1, Qt::RightButton); },
         TForm::mrOk},
        {"cross, right button", [] { QTest::mouseClick(Form3->CoolButton2, Qt::RightButton); },
         TForm::mrCancel},
        {"tick, released off it",
         [] {
             // Pressed on the button but released 60 pixels left of its edge; the window still
             // closes with mrOk.
             QTest::mousePress(Form3->CoolButton1, Qt::LeftButton, {}, QPoint(8, 8));
             QTest::mouseRelease(Form3->CoolButton1, Qt::LeftButton, {}, QPoint(-60, 40));
         },
         TForm::mrOk},
        {"close command", [] { Form3->close(); }, TForm::mrCancel},
        {"Enter and Escape in an edit",
         [] {
             // Neither key may close the window, so this case ends with the result that whileOpen
             // sets itself.
             QTest::keyClick(Form3->DBFinderEdit1, Qt::Key_Return);
             QTest::keyClick(Form3->DBFinderEdit1, Qt::Key_Escape);
         },
         stillOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form1->Table1.First();
        const int result = whileOpen([&] {
            // Moves from Ahmet to Çiçek before closing, so that an entry put back by the closing
            // would show as Ahmet.
            type(Form3->DBFinderEdit1, "ç");
            c.close();
        });
        EXPECT_EQ(result, c.result);
        EXPECT_FALSE(Form3->isVisible());
        EXPECT_EQ(current(), "Çiçek") << "closing never moves the entry back";
        EXPECT_EQ(shownFirstName(), "Çiçek");
    }
}

TEST_F(SearchWindowTest, ReopeningGivesTheFocusBackToTheEditThatHadIt)
{
    whileOpen([] {
        // Leaves the focus on the second edit, which is not the one that gets it on a first
        // opening.
        QTest::keyClick(Form3->DBFinderEdit1, Qt::Key_Tab);
        type(Form3->DBFinderEdit2, "ka");
        Form3->CoolButton2->Click();
    });
    whileOpen([] {
        EXPECT_TRUE(Form3->DBFinderEdit2->hasFocus());
        // Had hiding counted as leaving, the found text would have been completed to "Kaya".
        EXPECT_EQ(Form3->DBFinderEdit2->text(), "ka") << "hiding is not leaving";
        Form3->CoolButton2->Click();
    });

    // Edits disabled in between: the first edit in tab order takes the focus, as the first time.
    Form1->Table1.Edit();
    Form1->Table1.Cancel();
    whileOpen([] {
        EXPECT_TRUE(Form3->DBFinderEdit1->hasFocus());
        // Cancel leaves the record in place, so the entry is still the one that "ka" found in the
        // first opening.
        EXPECT_EQ(Form3->DBFinderEdit1->selectedText(), "Çiçek");
        Form3->CoolButton2->Click();
    });
}

// While the table edits or inserts, both finder edits are disabled and show the pending values,
// but the cross still closes the window. With an empty table they stay enabled and simply find
// nothing.
TEST_F(SearchWindowTest, APendingChangeOrAnEmptyTableLeavesOnlyClosing)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* firstName;
        const char* surname;
        bool enabled;
    } cases[] = {
        {"change pending",
         [] {
             Form1->Table1.Edit();
             // Not posted, yet the surname edit must show "Yeni" already.
             Form1->Table1.FieldByName("SOYAD").SetAsString("Yeni");
         },
         "Ahmet", "Yeni", false},
        {"insert pending", [] { Form1->Table1.Insert(); }, "", "", false},
        {"empty table",
         [this] {
             // The windows go before the directory that holds their table, and new ones are needed
             // to open the new book. This case comes last because the book stays empty after it,
             // while the first case expects Ahmet.
             destroyWindows();
             freshDataHome();
             makePhoneBook({});
             createWindows();
             showMainWindow();
         },
         "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const int result = whileOpen([&] {
            for (TDBFinderEdit* edit : {Form3->DBFinderEdit1, Form3->DBFinderEdit2})
                EXPECT_EQ(edit->isEnabled(), c.enabled) << edit->objectName().toStdString();
            EXPECT_EQ(Form3->DBFinderEdit1->text(), c.firstName);
            EXPECT_EQ(Form3->DBFinderEdit2->text(), c.surname);
            if (c.enabled) {
                type(Form3->DBFinderEdit1, "a");
                EXPECT_FALSE(Form3->DBFinderEdit1->Found());
            }
            click(Form3->CoolButton2);
        });
        EXPECT_EQ(result, TForm::mrCancel);
        // Brings the table back to browsing for the check below and for the next case; the empty
        // table is browsing already.
        if (Form1->Table1.State() != dsBrowse)
            Form1->Table1.Cancel();
        EXPECT_TRUE(Form3->DBFinderEdit1->isEnabled()) << "enabled again once the table browses";
    }
}

TEST_F(SearchWindowTest, StandsWhereStoredOnThePlateStretchedToItsSize)
{
    whileOpen([] {
        // The position is read while the window is open; size, picture and mask can be read after
        // it has closed.
        EXPECT_EQ(Form3->pos(), QPoint(518, 458));
        Form3->CoolButton1->Click();
    });
    EXPECT_EQ(Form3->windowTitle(), "Arama");
    EXPECT_EQ(Form3->size(), QSize(215, 120));
    EXPECT_EQ(Form3->BMShapedForm1->geometry(), QRect(0, 0, 215, 120));
    const QImage drawn = Form3->BMShapedForm1->grab().toImage();
    EXPECT_EQ(drawn.size(), QSize(215, 120));
    const QRegion mask = Form3->mask();
    EXPECT_EQ(mask, TBMShapedForm::regionFromImage(drawn))
        << "the outline is taken from the picture as drawn";
    // The bottom left pixel, as the rows of a plate 120 high run from 0 to 119.
    EXPECT_FALSE(mask.contains(QPoint(0, 119))) << "white corner lies outside";
    // A window is neither drawn nor clickable outside its mask, so a control whose centre lay
    // there would be cut off.
    for (QWidget* control : std::initializer_list<QWidget*>{
             Form3->label, Form3->Label1, Form3->DBFinderEdit1, Form3->DBFinderEdit2,
             Form3->CoolButton1, Form3->CoolButton2}) {
        EXPECT_TRUE(mask.contains(control->geometry().center()))
            << control->objectName().toStdString();
    }
}

TEST_F(SearchWindowTest, EachLabelEndsBeforeItsEdit)
{
    const std::pair<QLabel*, QWidget*> pairs[] = {{Form3->label, Form3->DBFinderEdit1},
                                                  {Form3->Label1, Form3->DBFinderEdit2}};
    for (const auto& [label, edit] : pairs) {
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
        // right() is the last column inside the label: one at x 10 and 30 wide ends at 39, and an
        // edit at 40 passes.
        EXPECT_LT(label->geometry().right(), edit->x()) << label->text().toStdString();
    }
}
