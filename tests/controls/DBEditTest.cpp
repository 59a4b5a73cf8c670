/*
 * Follows text typed into database-bound boxes on its way to the table. A key, a paste or an input
 * method commit first puts the table into edit or insert state; the text then stays in the box
 * until the focus leaves it or the record is posted. The tests read these stages separately: the
 * box's text, the record's field and the stored rows. They also cover the ways back, such as
 * Cancel, Escape, failed writes and locked records. The fixture opens the table with the given
 * first names, sends the keys and presses the navigator's buttons.
 */
#include "RecordEditFixture.h"

#include "EDBEngineError.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>

using DBEdit = RecordEditFixture;

TEST_F(DBEdit, BoundToAnOpenTableShowsTheCurrentRecordReadOnly)
{
    // The fixture derives the other columns from the first name: "Ali" gets the surname "Soyad
    // Ali", the first phone "0212 Ali" and an empty second phone.
    open({"Ali", "Veli"});
    EXPECT_EQ(edit(Ad).text(), "Ali");
    EXPECT_EQ(edit(Soyad).text(), "Soyad Ali");
    EXPECT_EQ(edit(Telefon1).text(), "0212 Ali");
    EXPECT_EQ(edit(Telefon2).text(), "");
    for (TDBEdit* box : edits) {
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_EQ(box->maxLength(), 100);
    }
    click(Btn::nbNext);
    EXPECT_EQ(edit(Ad).text(), "Veli");
    // Closing the table empties the box but must leave it read-only, as there is no record to
    // edit.
    Table1.Close();
    EXPECT_EQ(edit(Ad).text(), "");
    EXPECT_TRUE(edit(Ad).isReadOnly());
}

TEST_F(DBEdit, AMissingFieldIsTheControlsError)
{
    open({"Ali"});
    // The message starts with the name of the control, which tells the user which box is bound
    // wrongly.
    EXPECT_EQ(errorOf([&] { edit(Soyad).setDataField("ADRES"); }),
              "DBEdit2: Field 'ADRES' not found");
}

// Each editing key first puts the table into edit state, then acts on the box as it stood.
TEST_F(DBEdit, EditingKeysStartEditingAndTakeEffectAtOnce)
{
    // One key press with the state it starts from and the text it must leave in the surname box.
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool onSelection; // else the cursor stands at the end
        QString expected;
    };
    const Case cases[] = {
        {"character", Qt::Key_X, Qt::NoModifier, false, "Soyad Alix"},
        {"space", Qt::Key_Space, Qt::NoModifier, false, "Soyad Ali "},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, false, "Soyad Al"},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, true, "Soyad "},
        {"Ctrl+V", Qt::Key_V, Qt::ControlModifier, true, "Soyad Pano"},
        {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier, false, "Soyad AliPano"},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, true, "Soyad "},
    };
    open({"Ali", "Veli"});
    // The cases share one open table. Each ends with Cancel, which puts back "Soyad Ali" and the
    // browse state, so the next key has to start editing anew.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in every round, because Ctrl+X replaces the clipboard.
        QGuiApplication::clipboard()->setText("Pano");
        focus(Soyad);
        if (c.onSelection)
            edit(Soyad).setSelection(6, 3); // "Ali"
        else
            edit(Soyad).end(false);
        // A single key must do both jobs. If it only started editing, the text would still be
        // "Soyad Ali" and the user would have to press twice.
        key(c.key, c.modifiers);
        EXPECT_EQ(Table1.State(), dsEdit);
        EXPECT_FALSE(edit(Soyad).isReadOnly());
        EXPECT_EQ(edit(Soyad).text(), c.expected);
        EXPECT_TRUE(edit(Soyad).Modified());
        click(Btn::nbCancel);
        EXPECT_EQ(edit(Soyad).text(), "Soyad Ali");
    }
    // Holds only while Ctrl+X is the last case; a case after it would set the clipboard back to
    // "Pano".
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Ali"); // what Ctrl+X cut
}

TEST_F(DBEdit, OtherKeysLeaveTheTableInBrowseState)
{
    open({"Ali", "Veli"});
    QGuiApplication::clipboard()->setText("");
    // Ctrl+A has to stand before Ctrl+C, since it selects the "Ali" that is then copied.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Left, Qt::NoModifier},   {Qt::Key_Home, Qt::NoModifier},
        {Qt::Key_End, Qt::ShiftModifier}, {Qt::Key_A, Qt::ControlModifier},
        {Qt::Key_C, Qt::ControlModifier}, {Qt::Key_Z, Qt::ControlModifier},
        {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Shift, Qt::ShiftModifier},
    };
    for (const auto& [code, modifiers] : keys)
        key(code, modifiers);
    EXPECT_EQ(Table1.State(), dsBrowse);
    EXPECT_EQ(edit(Ad).text(), "Ali");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Ali"); // Ctrl+C copies from a read-only box
}

TEST_F(DBEdit, TypingIntoAnEmptyTableStartsAnInsert)
{
    open({});
    // Typed without a call to focus(), so it goes to the first name box, which has the focus after
    // open(). With no record to edit, the key has to start an insert instead.
    type("A");
    EXPECT_EQ(Table1.State(), dsInsert);
    EXPECT_EQ(edit(Ad).text(), "A");
    EXPECT_EQ(enabledButtons(), "----+--+++");
    // Joins the insert already under way, so "A" and "yşe" end up as one name in one row.
    type("yşe");
    click(Btn::nbPost);
    EXPECT_EQ(storedRows(), (std::vector<std::vector<std::string>>{{"Ayşe", "", "", ""}}));
}

TEST_F(DBEdit, ATableThatCannotBeChangedKeepsTheBoxesReadOnly)
{
    open({"Ali"}, /*readOnly=*/true);
    // Typing, Backspace, Ctrl+V and a direct paste request are separate ways into editing, and
    // each has to be refused for a read-only table.
    type("x");
    key(Qt::Key_Backspace);
    key(Qt::Key_V, Qt::ControlModifier);
    edit(Ad).PasteFromClipboard();
    EXPECT_EQ(Table1.State(), dsBrowse);
    EXPECT_EQ(edit(Ad).text(), "Ali");
    for (TDBEdit* box : edits)
        EXPECT_TRUE(box->isReadOnly());
}

TEST_F(DBEdit, AKeyThatFailsToStartEditingIsDroppedAndTheErrorShown)
{
    open({"Ali"});
    // Another program's lock on the record makes Edit fail.
    TTable other;
    // A second table object set up like Table1 opens the same data, and its Edit holds the lock on
    // the first record.
    configure(other);
    other.Open();
    other.Edit();
    type("x");
    // The error is collected from what was shown, because an exception from a key handler has no
    // caller here to catch it.
    const std::vector<QString> shown = errors();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].startsWith("Record locked by another user.")) << shown[0].toStdString();
    // The failed key leaves no trace: no state change, no "x" in the box, and the box is still
    // read-only.
    EXPECT_EQ(Table1.State(), dsBrowse);
    EXPECT_EQ(edit(Ad).text(), "Ali");
    EXPECT_TRUE(edit(Ad).isReadOnly());
}

TEST_F(DBEdit, TurkishLettersGoInAsTyped)
{
    open({"Ali"});
    // Selecting the old name first lets the typed letters replace it.
    edit(Ad).selectAll();
    type("ĞğÜüŞşİıÖöÇç Âl");
    EXPECT_EQ(edit(Ad).text(), "ĞğÜüŞşİıÖöÇç Âl");
    click(Btn::nbPost);
    // Checked in the stored row as well as in the box, so a conversion on the way to the table
    // that loses letters such as ı or İ is caught.
    EXPECT_EQ(storedRows()[0][0], "ĞğÜüŞşİıÖöÇç Âl");
}

TEST_F(DBEdit, InputMethodTextStartsEditingLikeAKey)
{
    open({"Ali"});
    edit(Ad).end(false);
    // Committed text arrives without a key press, so a box that starts editing only in its key
    // handler would miss it.
    QInputMethodEvent composing;
    composing.setCommitString("ş");
    QApplication::sendEvent(&edit(Ad), &composing);
    EXPECT_EQ(Table1.State(), dsEdit);
    EXPECT_EQ(edit(Ad).text(), "Aliş");
    EXPECT_TRUE(edit(Ad).Modified());
}

TEST_F(DBEdit, CutAndPasteRequestsStartEditing)
{
    open({"Ali", "Veli"});
    QGuiApplication::clipboard()->setText("can");
    edit(Soyad).end(false);
    edit(Soyad).PasteFromClipboard();
    EXPECT_EQ(Table1.State(), dsEdit);
    EXPECT_EQ(edit(Soyad).text(), "Soyad Alican");
    // Back to browse state, so that the cut below has to start editing by itself.
    click(Btn::nbCancel);

    // Takes the six characters of "Soyad " with the space and leaves "Ali".
    edit(Soyad).setSelection(0, 6);
    edit(Soyad).CutToClipboard();
    EXPECT_EQ(Table1.State(), dsEdit);
    EXPECT_EQ(edit(Soyad).text(), "Ali");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Soyad ");
}

TEST_F(DBEdit, TheContextMenusPasteStartsEditing)
{
    open({"Ali"});
    QGuiApplication::clipboard()->setText("ye");
    edit(Ad).end(false);
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(5, 5),
                              edit(Ad).mapToGlobal(QPoint(5, 5)));
    // The test goes on right after this call, so the menu must open without waiting for a choice.
    QApplication::sendEvent(&edit(Ad), &request);
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // Found by its object name, which does not change with the language of the menu.
    QAction* paste = menu->findChild<QAction*>("edit-paste");
    ASSERT_NE(paste, nullptr);
    // Paste has to be offered while the box is still read-only: opening the menu does not start
    // editing, triggering the action does.
    EXPECT_TRUE(paste->isEnabled());
    EXPECT_TRUE(edit(Ad).isReadOnly());
    paste->trigger();
    menu->close();
    EXPECT_EQ(Table1.State(), dsEdit);
    EXPECT_EQ(edit(Ad).text(), "Aliye");
}

TEST_F(DBEdit, PostWithoutLeavingTheBoxStoresTheTyping)
{
    open({"Ali", "Veli"});
    focus(Soyad);
    edit(Soyad).selectAll();
    type("Kaya");
    EXPECT_EQ(field("SOYAD"), "Soyad Ali"); // not written yet
    // The focus has not left the box, so the post itself must fetch the pending "Kaya" before it
    // stores the record.
    click(Btn::nbPost);
    EXPECT_EQ(Table1.State(), dsBrowse);
    EXPECT_EQ(storedRows()[0][1], "Kaya");
    EXPECT_EQ(edit(Soyad).text(), "Kaya");
    EXPECT_TRUE(edit(Soyad).isReadOnly());
    EXPECT_EQ(QApplication::focusWidget(), &edit(Soyad));
}

TEST_F(DBEdit, CancelDropsTheTypingAndShowsTheStoredValue)
{
    open({"Ali", "Veli"});
    focus(Soyad);
    type("zz");
    // Both the table's edit state and the text still waiting in the box are dropped.
    click(Btn::nbCancel);
    EXPECT_EQ(Table1.State(), dsBrowse);
    EXPECT_EQ(edit(Soyad).text(), "Soyad Ali");
    EXPECT_FALSE(edit(Soyad).Modified());
    EXPECT_EQ(storedRows()[0][1], "Soyad Ali");
}

TEST_F(DBEdit, LeavingTheBoxWritesItsTextAndOtherControlsShowIt)
{
    open({"Ali", "Veli"});
    edit(Ad).selectAll();
    type("Alp");
    // Another control on the same field; it shows the record's value, which the typing has not
    // reached yet.
    EXPECT_EQ(mainText->text(), "Ali");
    // Leaving the box writes "Alp" into the field, and the field's change then refreshes the other
    // control.
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &edit(Soyad));
    EXPECT_EQ(field("AD"), "Alp");
    EXPECT_EQ(mainText->text(), "Alp");
    EXPECT_EQ(edit(Ad).text(), "Alp");
    EXPECT_FALSE(edit(Ad).Modified());
    EXPECT_EQ(Table1.State(), dsEdit);
    EXPECT_EQ(storedRows()[0][0], "Ali"); // written into the record, not yet stored
}

// The box that wrote a field keeps its text as typed, even where the field stores it normalised.
TEST_F(DBEdit, TheWritingBoxKeepsItsOwnText)
{
    open({"Ali"});
    edit(Ad).selectAll();
    // U+0301 is a combining accent, so the box holds five characters while the field is expected
    // to hold the composed "Aysé" with four. Reloading the box from the field would change the
    // text under the user's hands.
    const QString decomposed = QString("Ayse") + QChar(0x0301);
    QInputMethodEvent composing;
    composing.setCommitString(decomposed);
    QApplication::sendEvent(&edit(Ad), &composing);
    key(Qt::Key_Tab);
    EXPECT_EQ(field("AD"), "Aysé");
    EXPECT_EQ(edit(Ad).text(), decomposed);
}

TEST_F(DBEdit, AFocusedBoxShowsItsBlinkingCaretInBrowseStateToo)
{
    open({"Ali"});
    ASSERT_TRUE(edit(Ad).isReadOnly());
    edit(Ad).end(false);
    // This grab has to catch the caret visible; otherwise the comparison with the text colour
    // further down fails.
    const QImage lit = edit(Ad).grab().toImage();
    QImage dark;
    // Grabs again and again until the picture differs, for at most the five seconds that qWaitFor
    // waits by default.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        dark = edit(Ad).grab().toImage();
        return dark != lit;
    })) << "the caret does not blink";
    // What blinks is one column of text colour, at the end of the text.
    const int caretX = edit(Ad).inputMethodQuery(Qt::ImCursorRectangle).toRect().left() + 5;
    const QRgb text = edit(Ad).palette().color(QPalette::Text).rgb();
    int changed = 0;
    for (int y = 0; y < lit.height(); ++y) {
        for (int x = 0; x < lit.width(); ++x) {
            if (lit.pixel(x, y) == dark.pixel(x, y))
                continue;
            ++changed;
            EXPECT_EQ(x, caretX) << "at " << x << "," << y;
            EXPECT_EQ(lit.pixel(x, y), text) << "at " << x << "," << y;
        }
    }
    // Guards against a change of just a few pixels: the caret must be at least as tall as the
    // letters.
    EXPECT_GE(changed, edit(Ad).fontMetrics().ascent());
    // Places the caret behind the drawn "Ali" and not at the start of the box.
    EXPECT_GT(caretX, edit(Ad).fontMetrics().horizontalAdvance("Ali"));
}

TEST_F(DBEdit, EscapeRestoresThisBoxAloneAndSelectsIt)
{
    open({"Ali", "Veli"});
    edit(Ad).selectAll();
    type("Alp");
    key(Qt::Key_Tab); // "Alp" is written into the record
    edit(Soyad).selectAll();
    type("Kaya");
    // Going back writes "Kaya" into the surname field and returns to the first name box.
    key(Qt::Key_Tab, Qt::ShiftModifier);
    type("er");
    key(Qt::Key_Escape);
    // Escape goes back to the record's value "Alp", not to the stored "Ali", and leaves the other
    // box alone.
    EXPECT_EQ(edit(Ad).text(), "Alp");
    EXPECT_EQ(edit(Ad).selectedText(), "Alp");
    EXPECT_FALSE(edit(Ad).Modified());
    EXPECT_EQ(edit(Soyad).text(), "Kaya");
    // The record still holds unsaved changes, so the table has to stay in edit state.
    EXPECT_EQ(Table1.State(), dsEdit);
    EXPECT_EQ(enabledButtons().substr(7, 2), "++");

    focus(Soyad);
    type("n");
    key(Qt::Key_Escape);
    EXPECT_EQ(edit(Soyad).text(), "Kaya"); // written when the focus left it
}

TEST_F(DBEdit, TheHundredAndFirstCharacterIsRefused)
{
    open({"Ali"});
    focus(Telefon1);
    edit(Telefon1).selectAll();
    // Fills the box exactly to its limit, so the next key is the first one too many.
    type(QString(100, '5'));
    EXPECT_EQ(edit(Telefon1).text(), QString(100, '5'));
    type("6");
    EXPECT_EQ(edit(Telefon1).text(), QString(100, '5'));

    edit(Telefon1).selectAll();
    QGuiApplication::clipboard()->setText(QString(120, '7'));
    key(Qt::Key_V, Qt::ControlModifier);
    // A paste that is too long is cut to the limit, 100 of the 120 characters, and not refused as
    // a whole.
    EXPECT_EQ(edit(Telefon1).text().size(), 100);
}

TEST_F(DBEdit, AFailedWriteKeepsTheFocusWithTheTextSelected)
{
    // Another control that refuses the first name, as a validating control might.
    struct Refusing : TDataLink {
        bool refuse = true;
        // Called while the box writes its field, so the exception comes out in the middle of
        // leaving the box.
        void FieldChanged(TField& field) override
        {
            if (refuse && field.FieldName() == "AD")
                throw EDatabaseError("Ad boş olamaz");
        }
    } refusing;
    open({"Ali", "Veli"});
    refusing.SetDataSource(&DataSource1);
    edit(Ad).selectAll();
    type("Can");
    key(Qt::Key_Tab);
    // The thrown text has no full stop; the shown one gets it.
    EXPECT_EQ(errors(), (std::vector<QString>{"Ad boş olamaz."}));
    // The window is active again once the error box has gone.
    EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::focusWidget() == &edit(Ad); }));
    EXPECT_EQ(edit(Ad).selectedText(), "Can");

    // Nothing is typed again: the text kept in the box is written by the next attempt to leave.
    refusing.refuse = false;
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &edit(Soyad));
    EXPECT_EQ(field("AD"), "Can");
}

TEST_F(DBEdit, AKeyViolationOnPostKeepsTheInsertAndTheTyping)
{
    open({"Ali", "Veli"});
    click(Btn::nbInsert);
    type("Veli");
    // Calls the navigator directly instead of using click(), so that the exception reaches the
    // test. "Veli" is already a key of the table.
    EXPECT_THROW(navigator->BtnClick(Btn::nbPost), EDBEngineError);
    EXPECT_EQ(Table1.State(), dsInsert);
    EXPECT_EQ(QApplication::focusWidget(), &edit(Ad));
    EXPECT_EQ(edit(Ad).text(), "Veli");
    EXPECT_EQ(enabledButtons().substr(7, 2), "++");

    // Added at the end of the kept text, this makes the unused key "Velit", and the same insert
    // can now be posted.
    type("t");
    click(Btn::nbPost);
    EXPECT_EQ(storedRows().size(), 3u);
    EXPECT_EQ(field("AD"), "Velit");
}

TEST_F(DBEdit, DeleteDuringAnInsertDropsItAndDeletesNothing)
{
    open({"Ali", "Veli"});
    click(Btn::nbNext);
    click(Btn::nbInsert);
    EXPECT_EQ(edit(Ad).text(), "");
    type("Zeki");
    // The current record before the insert was "Veli". Delete must drop the unsaved record and
    // return there without touching "Veli" itself.
    click(Btn::nbDelete);
    EXPECT_EQ(Table1.State(), dsBrowse);
    EXPECT_EQ(edit(Ad).text(), "Veli");
    EXPECT_EQ(storedFirstNames(), (std::vector<std::string>{"Ali", "Veli"}));
}

// Closing the window tells the table nothing: the typing waits in the hidden box, which still
// answers the update request of the next step.
TEST_F(DBEdit, AHiddenBoxStillAnswersTheUpdateRequest)
{
    open({"Ali", "Veli"});
    focus(Soyad);
    edit(Soyad).selectAll();
    type("Kaya");
    // Hiding takes the focus from the box too, but must not write the text as leaving with Tab
    // does.
    window->hide();
    EXPECT_EQ(field("SOYAD"), "Soyad Ali");
    EXPECT_EQ(edit(Soyad).text(), "Kaya");
    EXPECT_EQ(Table1.State(), dsEdit);

    // Moving on posts the pending edit first, and for that the table asks the hidden box for its
    // text. "Kaya" goes into the first row, and then the box shows the second.
    Table1.Next();
    EXPECT_EQ(storedRows()[0][1], "Kaya");
    EXPECT_EQ(edit(Soyad).text(), "Soyad Veli");
}
