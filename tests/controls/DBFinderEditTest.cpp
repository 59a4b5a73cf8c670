/*
 * Checks the search window's two edits, which show the current phone book entry and search the
 * table while the user types. The release of a key starts a search; a hit moves the table's
 * record, and the notice of that move refreshes the other edit and the main window's link, while
 * the searching edit keeps the typed text. Leaving the edit after a hit completes the text to the
 * stored value. Pending changes are posted before a search. The fixtures build on each other:
 * table and window first, then a shown window for the tests on focus.
 */
#include "SearchWindowFixture.h"

#include "EDBEngineError.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

// Sets nothing up, so that its tests can choose whether the table is opened before or after the
// edits are bound.
class Binding : public SearchWindowFixture {};
// Opens the table before the window is made, so both edits start on the first entry. The window
// stays hidden, and events are sent to the edits directly.
class Typing : public SearchWindowFixture {
protected:
    void SetUp() override
    {
        openPhoneBook();
        createWindow();
    }
};
// Adds a shown window, which the edits need before they can really take and lose the focus.
class Focus : public Typing {
protected:
    void SetUp() override
    {
        // Has to run first, as it creates the window that is shown next.
        Typing::SetUp();
        showWindow();
    }
};
class TableStates : public Typing {};

} // namespace

// --- Showing the current entry -------------------------------------------------------------

TEST_F(Binding, StoredTextsGiveWayToTheCurrentEntryWhicheverIsSetLast)
{
    openPhoneBook();
    // The binding is complete only when both properties are set, so the entry has to appear on
    // whichever call comes second.
    for (bool sourceLast : {true, false}) {
        SCOPED_TRACE(sourceLast ? "data source set last" : "data field set last");
        TDBFinderEdit edit;
        edit.setObjectName("DBFinderEdit1");
        edit.setText("Vadov");
        if (sourceLast) {
            edit.setDataField("AD");
            edit.setDataSource(&DataSource1);
        } else {
            edit.setDataSource(&DataSource1);
            edit.setDataField("AD");
        }
        EXPECT_EQ(edit.text(), "Ahmet");
        EXPECT_TRUE(edit.isEnabled());
    }
}

TEST_F(Binding, StoredTextsNeverShowWhileTheTableIsOpen)
{
    // Does the steps by hand and leaves out Open, so the window is created on a closed table.
    createTable(phoneBook());
    configure(Table1);
    DataSource1.SetDataSet(&Table1);
    createWindow();
    EXPECT_EQ(edit1->text(), "") << "bound to a closed table";
    EXPECT_FALSE(edit1->isEnabled());

    Table1.Open();
    EXPECT_EQ(edit1->text(), "Ahmet");
    EXPECT_EQ(edit2->text(), "Yılmaz");
    EXPECT_TRUE(edit1->isEnabled() && edit2->isEnabled());

    Table1.Close();
    EXPECT_EQ(edit2->text(), "");
    EXPECT_FALSE(edit2->isEnabled());
}

TEST_F(Binding, AFieldTheTableLacksIsTheControlsError)
{
    openPhoneBook();
    createWindow();
    // The object name at the front of the message tells which of the two edits is bound wrongly.
    EXPECT_EQ(errorOf([&] { edit1->setDataField("ADRES"); }),
              "DBFinderEdit1: Field 'ADRES' not found");
}

TEST_F(Binding, EmptyTableGivesEmptyEnabledEditsAndSearchesFindNothing)
{
    // No entries, but an open table: the edits stay usable, and a search that finds nothing keeps
    // the typed letter.
    openPhoneBook({});
    createWindow();
    for (TDBFinderEdit* edit : {edit1, edit2}) {
        EXPECT_EQ(edit->text(), "");
        EXPECT_TRUE(edit->isEnabled());
        type(edit, "a");
        EXPECT_EQ(edit->text(), "a");
        EXPECT_FALSE(edit->Found());
    }
}

TEST_F(Typing, EditsFollowRecordMovesMadeElsewhere)
{
    Table1.Last();
    EXPECT_EQ(edit1->text(), "Zeki");
    EXPECT_EQ(edit2->text(), "Kara");
}

TEST_F(TableStates, PendingEditDisablesBothEditsShowingTheValuesAsTheyStand)
{
    Table1.Edit();
    // Written through the table and not through the edit, yet the edit has to show it at once,
    // although it is disabled while the change is pending.
    Table1.FieldByName("AD").SetAsString("Ahmed");
    EXPECT_EQ(edit1->text(), "Ahmed");
    EXPECT_EQ(edit2->text(), "Yılmaz");
    EXPECT_FALSE(edit1->isEnabled() || edit2->isEnabled());

    Table1.Post();
    EXPECT_EQ(edit1->text(), "Ahmed");
    EXPECT_TRUE(edit1->isEnabled() && edit2->isEnabled());
}

TEST_F(TableStates, InsertEmptiesAndDisablesBothEditsUntilCancelled)
{
    // Moves to the second entry, so that Cancel has to return to "Ayla" and not simply to the
    // first record.
    Table1.Next();
    Table1.Insert();
    EXPECT_EQ(edit1->text(), "");
    EXPECT_EQ(edit2->text(), "");
    EXPECT_FALSE(edit1->isEnabled() || edit2->isEnabled());

    Table1.FieldByName("AD").SetAsString("Yeni");
    EXPECT_EQ(edit1->text(), "") << "the new record's values stay hidden";

    Table1.Cancel();
    EXPECT_EQ(edit1->text(), "Ayla");
    EXPECT_EQ(edit2->text(), "Demir");
    EXPECT_TRUE(edit1->isEnabled() && edit2->isEnabled());
}

TEST_F(TableStates, SearchPostsAPendingEditFirstAndKeepsTheSearchText)
{
    Table1.Edit();
    Table1.FieldByName("SOYAD").SetAsString("Yıldız");
    // Setting the text does not search by itself; the explicit call below does.
    edit1->setText("ay");
    link.takeLog();

    // Posting the pending surname sends notices of its own before the search moves the record. If
    // the edit followed them, "ay" would be overwritten by the current entry's name.
    edit1->Search();
    EXPECT_TRUE(edit1->Found());
    EXPECT_EQ(current(), "Ayla");
    EXPECT_EQ(edit1->text(), "ay") << "the settling's notices are the search's own too";
    EXPECT_EQ(edit2->text(), "Demir");
    EXPECT_TRUE(edit1->isEnabled() && edit2->isEnabled());
    EXPECT_EQ(Table1.State(), dsBrowse);
    // Back to the entry that was being edited when the search began.
    Table1.First();
    EXPECT_EQ(surname(), "Yıldız") << "the pending change was posted";
}

TEST_F(TableStates, SearchThatCannotSettleKeepsTheTextAndLaterNoticesStillShow)
{
    Table1.Edit();
    Table1.FieldByName("AD").SetAsString("Ayla"); // a key the table already holds
    edit1->setText("zek");

    // The duplicate key makes the post fail inside the search, and the exception reaches the
    // caller with the table still in edit state.
    EXPECT_THROW(edit1->Search(), EDBEngineError);
    EXPECT_EQ(edit1->text(), "zek");
    EXPECT_FALSE(edit1->Found());
    EXPECT_EQ(Table1.State(), dsEdit);

    // A search ignores the notices it causes itself. That must end even when it throws, or this
    // Cancel would leave "zek" in the edit.
    Table1.Cancel();
    EXPECT_EQ(edit1->text(), "Ahmet") << "no notice is passed over after a failed search";
    EXPECT_TRUE(edit1->isEnabled());
}

// --- Searching on key release ----------------------------------------------------------------

struct Step {
    const char* keys; // typed with press and release; "\b" is Backspace
    const char* text;
    const char* current;
    const char* otherEdit;
    // Whether the last search hit. It is false for an empty text, although a record is current
    // then too.
    bool found;
};

TEST_F(Typing, EveryLetterAndBackspaceSearchesTheWholeTableAgain)
{
    // After "ayli" has moved to Aylin, going back to "ayl" must return to Ayla, the earlier entry.
    // A search that went on from the current record would stay on Aylin. The miss with "aylix"
    // moves nothing, and emptying the edit leads to the first entry without counting as found.
    const Step steps[] = {
        {"a", "a", "Ahmet", "Yılmaz", true},    {"y", "ay", "Ayla", "Demir", true},
        {"l", "ayl", "Ayla", "Demir", true},    {"i", "ayli", "Aylin", "Kaya", true},
        {"x", "aylix", "Aylin", "Kaya", false}, {"\b", "ayli", "Aylin", "Kaya", true},
        {"\b", "ayl", "Ayla", "Demir", true},   {"\b\b\b", "", "Ahmet", "Yılmaz", false},
    };
    // Starts at the far end, so that the first letter has to move the record.
    Table1.Last();
    edit1->clear();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        link.takeLog();
        // Goes through the string byte by byte, which works because these keys are plain ASCII;
        // the Turkish letters are sent in another way below.
        for (const char* key = step.keys; *key; ++key) {
            if (*key == '\b')
                QTest::keyClick(edit1, Qt::Key_Backspace);
            else
                type(edit1, QString(QChar(*key)));
        }
        EXPECT_EQ(edit1->text(), step.text);
        EXPECT_EQ(current(), step.current);
        EXPECT_EQ(link.shown, step.current) << "the main window shows the found entry";
        EXPECT_EQ(edit2->text(), step.otherEdit);
        EXPECT_EQ(edit1->Found(), step.found);
    }
}

TEST_F(Typing, OneLetterInEitherCaseFindsTheFirstEntryWithExactlyOneNotice)
{
    for (const char* letter : {"a", "A"}) {
        SCOPED_TRACE(letter);
        Table1.Last();
        edit1->clear();
        link.takeLog();
        type(edit1, letter);
        EXPECT_EQ(current(), "Ahmet");
        EXPECT_EQ(edit1->text(), letter);
        // The log was emptied just before the key. A second notice would mean that the edits and
        // the main window refresh twice for one letter.
        EXPECT_EQ(link.takeLog(), std::vector<std::string>{"record"});
    }
}

TEST_F(Typing, AMissLeavesEverythingAsItWas)
{
    edit2->clear();
    // Both Kaya and Kara begin with "ka"; Aylin Kaya is found because her first name comes before
    // Zeki.
    type(edit2, "ka");
    ASSERT_EQ(current(), "Aylin");
    link.takeLog();
    type(edit2, "q");
    EXPECT_EQ(current(), "Aylin");
    EXPECT_EQ(edit2->text(), "kaq");
    EXPECT_EQ(edit1->text(), "Aylin");
    EXPECT_TRUE(link.takeLog().empty()) << "nothing was announced";
}

TEST_F(Typing, SurnameSearchTakesTheFirstMatchByFirstName)
{
    Table1.Last();
    edit2->clear();
    // By surname, Ören would come before Öztürk, so this hit shows that the table's order by first
    // name decides.
    typeKey(edit2, 0x00D6, "ö");
    EXPECT_EQ(current(), "Çiğdem") << "Öztürk comes before Ören by first name";
}

// One key release and whether it must start a search.
struct KeyCase {
    const char* name;
    int key;
    const char* text;
    bool searches;
};

// Text set without a key (pasted with the mouse) waits for the next qualifying release.
TEST_F(Typing, WhichKeyReleasesSearch)
{
    // The text of a key does not decide: Left has none and searches, while Tab and Return carry a
    // character and do not. The exceptions are the modifiers, CapsLock, Tab, Return, Enter, Escape
    // and Pause.
    const KeyCase cases[] = {
        {"Backspace", Qt::Key_Backspace, "", true},
        {"Space", Qt::Key_Space, " ", true},
        {"Left", Qt::Key_Left, "", true},
        {"Right", Qt::Key_Right, "", true},
        {"Home", Qt::Key_Home, "", true},
        {"End", Qt::Key_End, "", true},
        {"PageDown", Qt::Key_PageDown, "", true},
        {"Insert", Qt::Key_Insert, "", true},
        {"Delete", Qt::Key_Delete, "", true},
        {"F5", Qt::Key_F5, "", true},
        {"NumLock", Qt::Key_NumLock, "", true},
        {"Super", Qt::Key_Super_L, "", true},
        {"Menu", Qt::Key_Menu, "", true},
        {"letter", Qt::Key_X, "x", true},
        {"digit", Qt::Key_7, "7", true},
        {"ş beyond 255", 0x015E, "ş", true},
        {"unknown key with text", Qt::Key_unknown, "ğ", true},
        {"Shift", Qt::Key_Shift, "", false},
        {"Control", Qt::Key_Control, "", false},
        {"Alt", Qt::Key_Alt, "", false},
        {"AltGr", Qt::Key_AltGr, "", false},
        {"CapsLock", Qt::Key_CapsLock, "", false},
        {"Tab", Qt::Key_Tab, "\t", false},
        {"Backtab", Qt::Key_Backtab, "", false},
        {"Return", Qt::Key_Return, "\r", false},
        {"Enter", Qt::Key_Enter, "\r", false},
        {"Escape", Qt::Key_Escape, "\x1b", false},
        {"Pause", Qt::Key_Pause, "", false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // From Zeki the outcome is plain to see: a search for "ay" moves to Ayla, and without one
        // the record stays.
        Table1.Last();
        edit1->setText("ay");
        // Sends a release without a press, so the key's own character is not typed and the text
        // remains "ay".
        QTest::sendKeyEvent(QTest::Release, edit1, Qt::Key(c.key), QString::fromUtf8(c.text),
                            Qt::NoModifier);
        EXPECT_EQ(current(), c.searches ? "Ayla" : "Zeki");
        EXPECT_EQ(edit1->text(), "ay");
    }
}

TEST_F(Typing, AHeldKeySearchesOnlyAtItsRealRelease)
{
    Table1.Last();
    edit1->setText("ay");
    // The last argument marks the event as auto-repeat. A held key can send many such releases,
    // and a search on each would move the record again and again.
    QKeyEvent repeated(QEvent::KeyRelease, Qt::Key_L, Qt::NoModifier, "l", true);
    QApplication::sendEvent(edit1, &repeated);
    EXPECT_EQ(current(), "Zeki");
    QKeyEvent real(QEvent::KeyRelease, Qt::Key_L, Qt::NoModifier, "l", false);
    QApplication::sendEvent(edit1, &real);
    EXPECT_EQ(current(), "Ayla");
}

struct TurkishCase {
    const char* name;
    // A list, because one case types several letters.
    std::vector<std::pair<int, const char*>> keys; // Qt key and its text
    const char* found;
};

TEST_F(Typing, TurkishLettersSearch)
{
    // The letters come with their own key codes, with Key_unknown or, for dotless ı, with the code
    // of plain I, so the search has to go by the edit's text. Dotless ı and dotted İ are both
    // expected to reach İsmail.
    const TurkishCase cases[] = {
        {"ş", {{0x015E, "ş"}}, "Şule"},
        {"ş as unknown key", {{Qt::Key_unknown, "ş"}}, "Şule"},
        {"ö", {{0x00D6, "ö"}}, "Ömer"},
        {"ü", {{0x00DC, "ü"}}, "Ümit"},
        {"dotless ı", {{Qt::Key_I, "ı"}}, "İsmail"},
        {"dotted İ", {{0x0130, "İ"}}, "İsmail"},
        {"çiğ", {{0x00C7, "ç"}, {Qt::Key_I, "i"}, {0x011E, "ğ"}}, "Çiğdem"},
    };
    for (const TurkishCase& c : cases) {
        SCOPED_TRACE(c.name);
        // None of the expected names is the first entry, so each hit has to move the record.
        Table1.First();
        edit1->clear();
        QString typed;
        for (const auto& [key, text] : c.keys) {
            typeKey(edit1, key, QString::fromUtf8(text));
            typed += QString::fromUtf8(text);
        }
        EXPECT_EQ(edit1->text(), typed);
        EXPECT_EQ(current(), c.found);
        EXPECT_TRUE(edit1->Found());
    }
}

TEST_F(Typing, SettingsChangeTheSearch)
{
    Table1.Last();
    edit1->setIncrementalSearch(false);
    edit1->setText("a");
    // End is one of the keys that search but change no text, so it starts a search for exactly
    // what was set.
    QTest::keyClick(edit1, Qt::Key_End);
    EXPECT_EQ(current(), "Zeki") << "no incremental search";

    edit1->setIncrementalSearch(true);
    // Without the option to ignore case, "a" no longer matches "Ahmet" but "A" does.
    edit1->setLocateOptions(loPartialKey);
    QTest::keyClick(edit1, Qt::Key_End);
    EXPECT_EQ(current(), "Zeki") << "case now counts";
    edit1->setText("A");
    QTest::keyClick(edit1, Qt::Key_End);
    EXPECT_EQ(current(), "Ahmet");
}

// --- Enter, Escape, clicks and focus ----------------------------------------------------------

TEST_F(Focus, EnterSelectsTheTextAndNeitherClosesNorMoves)
{
    type(edit1, "ay");
    // In a dialog, Return could press a default button; here it must stay with the edit, so the
    // result remains 0.
    QTest::keyClick(edit1, Qt::Key_Return);
    EXPECT_EQ(edit1->selectedText(), "ay");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->result(), 0);
    EXPECT_TRUE(edit1->hasFocus());
}

TEST_F(Focus, EscapeEmptiesTheEditWithoutSearchingOrClosing)
{
    type(edit1, "ayl");
    ASSERT_TRUE(edit1->Found());
    link.takeLog();
    QTest::keyClick(edit1, Qt::Key_Escape);
    EXPECT_EQ(edit1->text(), "");
    EXPECT_FALSE(edit1->Found());
    // The record stays where the last search left it; Escape only gives up the text.
    EXPECT_EQ(current(), "Ayla");
    EXPECT_TRUE(link.takeLog().empty());
    EXPECT_TRUE(window->isVisible());

    // Leaving completes the text only after a hit, and Escape has cleared that, so "Ayla" must not
    // come back.
    QTest::keyClick(edit1, Qt::Key_Tab);
    EXPECT_EQ(edit1->text(), "") << "nothing to complete after Escape";
}

TEST_F(Focus, EveryClickSelectsTheWholeText)
{
    // Two words, so that selecting just the word under the pointer would not pass.
    edit2->setText("Yılmaz Bey");
    // The first click also brings the focus; the other two arrive when the edit already has it and
    // must select as well.
    for (int x : {5, 60, 100}) {
        QTest::mouseClick(edit2, Qt::LeftButton, {}, QPoint(x, 10));
        EXPECT_TRUE(edit2->hasFocus());
        EXPECT_EQ(edit2->selectedText(), "Yılmaz Bey") << "clicked at " << x;
    }
}

// What is typed before the edit is left and what it must show afterwards.
struct LeaveCase {
    const char* name;
    const char* typed;
    const char* afterLeaving;
};

TEST_F(Focus, LeavingCompletesAFoundTextToTheStoredValue)
{
    // The emptied case has a current record too, but an empty text does not count as found and so
    // is not filled in.
    const LeaveCase cases[] = {
        {"after a hit", "ayl", "Ayla"},
        {"after a miss", "aylx", "aylx"},
        {"emptied", "a\b", ""},
    };
    // Tab and a click into the other edit take the focus away for different reasons, and both must
    // complete the text.
    const std::function<void()> leaveBy[] = {
        [&] { QTest::keyClick(edit1, Qt::Key_Tab); },
        [&] { QTest::mouseClick(edit2, Qt::LeftButton, {}, QPoint(10, 10)); },
    };
    for (const LeaveCase& c : cases) {
        for (const auto& leave : leaveBy) {
            SCOPED_TRACE(c.name);
            // The round before ended in the other edit, so the focus has to be brought back first.
            edit1->setFocus(Qt::TabFocusReason);
            edit1->clear();
            for (const char* key = c.typed; *key; ++key) {
                if (*key == '\b')
                    QTest::keyClick(edit1, Qt::Key_Backspace);
                else
                    type(edit1, QString(QChar(*key)));
            }
            leave();
            EXPECT_TRUE(edit2->hasFocus());
            EXPECT_EQ(edit1->text(), c.afterLeaving);
        }
    }
}

TEST_F(Focus, TabSelectsTheWholeTextOfTheNextEditUnlessAutoSelectIsOff)
{
    QTest::keyClick(edit1, Qt::Key_Tab);
    ASSERT_TRUE(edit2->hasFocus());
    EXPECT_EQ(edit2->selectedText(), "Yılmaz");
    // Backtab with Shift is how Qt reports Shift+Tab.
    QTest::keyClick(edit2, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(edit1->hasFocus());
    EXPECT_EQ(edit1->selectedText(), "Ahmet");

    // With this off, arriving by Tab must leave the text unselected.
    edit2->setAutoSelect(false);
    QTest::keyClick(edit1, Qt::Key_Tab);
    ASSERT_TRUE(edit2->hasFocus());
    EXPECT_EQ(edit2->selectedText(), "");
}

TEST_F(Focus, HidingTheWindowIsNotLeaving)
{
    type(edit1, "ay");
    // The hidden edit loses the focus, but "ay" must not be completed to "Ayla", and the hit still
    // counts.
    window->hide();
    EXPECT_EQ(edit1->text(), "ay");
    EXPECT_TRUE(edit1->Found());
}
