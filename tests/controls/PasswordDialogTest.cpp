// The password dialog: its texts, the "*" echo, which buttons may be used when, and what each
// does to the session's passwords.
#include "TPasswordDialog.h"

#include "TSession.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Used both to note the request and to read the passwords back, so held() looks at the same
// server's list that the dialog changes.
constexpr const char* kAskingServer = "pelinta@rehber.ofis.example:5432";

// The passwords held for the server that asked.
std::vector<std::string> held(TSession& session)
{
    // Copying into a plain vector lets the tests compare contents and order in a single
    // expectation.
    std::vector<std::string> passwords;
    for (const std::string& password : session.Passwords().forServer(kAskingServer))
        passwords.push_back(password);
    return passwords;
}

class PasswordDialogTest : public ::testing::Test {
protected:
    void type(const QString& text) { QTest::keyClicks(dialog.PasswordEdit(), text); }

    // The dialog is shown after a server asked for a password.
    PasswordDialogTest() { session.Passwords().noteAsking(kAskingServer); }

    // Must stay declared before the dialog: members are built in order and destroyed in reverse,
    // so the session outlives the dialog that was constructed with it.
    TSession session;
    TPasswordDialog dialog{session};
};

TEST_F(PasswordDialogTest, ShowsItsTextsAndEchoesAStarForEachCharacter)
{
    EXPECT_EQ(dialog.windowTitle(), "Enter password");
    auto* group = dialog.findChild<QGroupBox*>();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->title(), "Password");
    EXPECT_EQ(dialog.PasswordEdit()->parentWidget(), group);
    EXPECT_EQ(dialog.AddButton()->text(), "&Add");
    EXPECT_EQ(dialog.RemoveButton()->text(), "&Remove");
    // The shortcut is M because R already belongs to Remove; two buttons sharing a letter would
    // make Alt+R ambiguous.
    EXPECT_EQ(dialog.RemoveAllButton()->text(), "Re&move all");
    EXPECT_EQ(dialog.OkButton()->text(), "&OK");
    EXPECT_EQ(dialog.CancelButton()->text(), "Cancel");
    EXPECT_TRUE(dialog.OkButton()->isDefault());

    QLineEdit* edit = dialog.PasswordEdit();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // Qt takes the echo character from the style, so the edit's own style is asked, with the edit
    // passed along. The display text below then confirms it: five letters typed, five stars shown.
    EXPECT_EQ(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit), '*');
    type("sifre");
    EXPECT_EQ(edit->displayText(), "*****");
}

TEST_F(PasswordDialogTest, ButtonsAreEnabledByWhatWasTypedOrAdded)
{
    // Reads the buttons afresh at every call, in the order Add, Remove, OK, so {false, false,
    // true} means that only OK can be used.
    auto enabled = [&] {
        return std::vector<bool>{dialog.AddButton()->isEnabled(),
                                 dialog.RemoveButton()->isEnabled(),
                                 dialog.OkButton()->isEnabled()};
    };
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false}));
    type("a");
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
    // Clearing the box without adding anything must take OK away again, since there is then
    // neither typed text nor an added password.
    dialog.PasswordEdit()->clear();
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false}));
    type("bir");
    // From here the box is empty again, as at the start, but one password is held; that difference
    // alone keeps OK enabled.
    QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.PasswordEdit()->text().isEmpty()) << "Add empties the box";
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, true})) << "OK, once one was added";
    EXPECT_TRUE(dialog.RemoveAllButton()->isEnabled());
    EXPECT_TRUE(dialog.CancelButton()->isEnabled());
}

TEST_F(PasswordDialogTest, AddRemoveAndRemoveAllChangeTheSessionsPasswords)
{
    // Every round relies on Add emptying the box; otherwise the second password would be typed
    // after the first and stored as "biriki".
    for (const char* password : {"bir", "iki", "uc"}) {
        type(password);
        QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
    }
    EXPECT_EQ(held(session), (std::vector<std::string>{"bir", "iki", "uc"}));
    // Remove goes by the typed text, not by position: taking out the middle entry must leave "bir"
    // and "uc" in their order.
    type("iki");
    QTest::mouseClick(dialog.RemoveButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.PasswordEdit()->text().isEmpty()) << "Remove empties the box";
    EXPECT_EQ(held(session), (std::vector<std::string>{"bir", "uc"}));
    QTest::mouseClick(dialog.RemoveAllButton(), Qt::LeftButton);
    EXPECT_TRUE(held(session).empty());
}

// Execute runs the dialog modal; the answer is given from inside its event loop.
TEST(PasswordDialogExecuteTest, EnterAddsTheTypedPasswordAndCancelGivesUp)
{
    struct Case {
        bool answer; // true: type and press Enter; false: Cancel
        bool expected;
        std::vector<std::string> held;
    };
    for (const Case& c : {Case{true, true, {"gizli"}}, Case{false, false, {}}}) {
        // A fresh session for each case, so the password added by Enter is not still held when the
        // Cancel case expects none.
        TSession session;
        session.Passwords().noteAsking(kAskingServer);
        QRect placed;
        // Queued before Execute, which blocks; the zero timer fires once the dialog's event loop
        // runs, when the dialog is the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TPasswordDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            // Recorded while the dialog is open, because the test has no dialog to ask once
            // Execute has returned.
            placed = dialog->frameGeometry();
            if (c.answer) {
                QTest::keyClicks(dialog->PasswordEdit(), "gizli");
                // Return goes to the edit, not to a button, so this also checks that the key
                // reaches the default OK button and that OK adds the typed text.
                QTest::keyClick(dialog->PasswordEdit(), Qt::Key_Return);
            } else {
                QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
            }
        });
        EXPECT_EQ(TPasswordDialog::Execute(session), c.expected);
        EXPECT_EQ(held(session), c.held);
        QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
        // manhattanLength adds the horizontal and vertical distances, so being 2 pixels off both
        // ways still passes. This leaves room for the rounding of halved sizes.
        EXPECT_LE((placed.center() - screenCentre).manhattanLength(), 4) << "centred on the screen";
    }
}

} // namespace
