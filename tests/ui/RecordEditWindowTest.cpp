/*
 * Opens the record-edit window Form2 over the main window, types, tabs and presses navigator
 * buttons in it, then compares the labels on Form1, the state of Form1->Table1 and the rows in the
 * file. Both windows work on Form1->DataSource1, so a change made in Form2 appears on Form1 once
 * it reaches the record. A test calls start() first and then withWindowOpen(), whose click on "+"
 * returns after Form2 has closed: checks inside the lambda see the window open, checks after it
 * see what was left behind.
 */
#include "PhoneBook.h"
#include "WindowFixture.h"

#include "MessageBoxes.h"
#include "TApplication.h"
#include "TableFile.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

using Btn = TDBNavigator::TNavigateBtn;

using ErrorBoxes = MessageBoxes;

class RecordEditWindowTest : public WindowFixture {
protected:
    void start(const std::vector<std::vector<std::string>>& entries)
    {
        makePhoneBook(entries);
        createWindows();
        Form1->Show();
        // Key and focus checks need an active window, and activation comes from the window system
        // some time after Show().
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    }

    // Presses "+" on the main window and runs `inside` while the record-edit window is up; if
    // `inside` leaves it open, it is closed afterwards so that the main window's click returns.
    // The window is closed, and the main window active again, when this returns.
    void withWindowOpen(std::function<void()> inside)
    {
        // Queued before the click, because the click does not return while the modal window is up;
        // the timer fires inside that window's event loop. Form2 as context object cancels the
        // call if the window is destroyed first.
        QTimer::singleShot(0, Form2, [inside] {
            EXPECT_TRUE(Form2->isShownModally());
            EXPECT_TRUE(QTest::qWaitForWindowActive(Form2));
            inside();
            if (Form2->ModalResult() == TForm::mrNone)
                Form2->Close();
        });
        click(Form1->YusoftGradientButton1);
        EXPECT_FALSE(Form2->isVisible());
        EXPECT_TRUE(QTest::qWaitForWindowActive(Form1)) << "the main window is active again";
    }

    // `number` runs from 1 to 4, as in the names of the edits, and is shifted to an index from 0.
    static TDBEdit* edit(int number)
    {
        return std::array{Form2->DBEdit1, Form2->DBEdit2, Form2->DBEdit3,
                          Form2->DBEdit4}[size_t(number - 1)];
    }

    // Replaces the edit's text by typing, as the keyboard sends keys to the focused control.
    static void typeInto(int number, const QString& text)
    {
        TDBEdit* target = edit(number);
        target->setFocus(Qt::MouseFocusReason);
        // With everything selected, the first key replaces the old text and the rest follow it.
        target->selectAll();
        // Qt names letter keys by their capitals, so "a" is sent with key code 0x41 and the text
        // "a"; the text is what the edit takes in. Keys go to whichever widget has the focus, not
        // straight to `target`, so a focus that failed to move shows up as wrong text.
        for (QChar c : text) {
            QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(),
                                Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
        }
    }

    static void press(Btn button)
    {
        QTest::mouseClick(Form2->DBNavigator1->Button(button), Qt::LeftButton);
    }

    // Sent to the focused widget, so a test can follow Tab from edit to edit without naming the
    // receiver.
    static void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    // '+' for an enabled navigator button, '-' for a disabled one, in button order.
    static std::string enabledButtons()
    {
        std::string mask;
        for (int i = 0; i < TDBNavigator::ButtonCount; ++i)
            mask += Form2->DBNavigator1->Button(Btn(i))->isEnabled() ? '+' : '-';
        return mask;
    }

    static std::vector<std::string> mainWindowShows()
    {
        return {Form1->DBText1->text().toStdString(), Form1->DBText2->text().toStdString()};
    }

    // Reads the rows from the file in table order, past Form1->Table1, so a change that is still
    // pending does not show up here.
    std::vector<std::vector<std::string>> storedRows()
    {
        auto file = engine::TableFile::open(dataDirectory(), PhoneBook::TableName, {true, false});
        std::vector<std::vector<std::string>> rows;
        for (auto row = file->first(); row; row = file->next(*row))
            rows.push_back(row->values);
        return rows;
    }
};

TEST_F(RecordEditWindowTest, ThePlateCarriesTheControlsBoundToTheMainWindowsSource)
{
    start({{"Ali", "Kaya", "0532", "0212"}});
    EXPECT_EQ(Form2->windowTitle(), "Kayıt İşlemleri");
    EXPECT_EQ(Form2->size(), QSize(299, 182));
    const QRegion shape = Form2->mask();
    // The window is 299 by 182, so (298, 181) is its last pixel. The last three points lie well
    // within that rectangle and are still cut away by the plate's outline.
    for (QPoint outside :
         {QPoint(0, 0), QPoint(298, 181), QPoint(22, 27), QPoint(276, 152), QPoint(13, 166)})
        EXPECT_FALSE(shape.contains(outside)) << outside.x() << "," << outside.y();
    const std::vector<QWidget*> controls{Form2->DBNavigator1, Form2->DBEdit1,     Form2->DBEdit2,
                                         Form2->DBEdit3,      Form2->DBEdit4,     Form2->Label1,
                                         Form2->Label4,       Form2->YuSoftLabel1};
    for (QWidget* control : controls) {
        // Both opposite corners must lie in the shape, since a control with its centre inside
        // could still be clipped at an edge.
        EXPECT_TRUE(shape.contains(control->geometry().topLeft()) &&
                    shape.contains(control->geometry().bottomRight()))
            << control->objectName().toStdString();
    }
    EXPECT_EQ(Form2->DBNavigator1->DataSource(), &Form1->DataSource1);
    const char* const fields[] = {"AD", "SOYAD", "TELEFON1", "TELEFON2"};
    const char* const shown[] = {"Ali", "Kaya", "0532", "0212"};
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(edit(i)->DataSource(), &Form1->DataSource1);
        EXPECT_EQ(edit(i)->DataField(), fields[i - 1]);
        EXPECT_EQ(edit(i)->text(), shown[i - 1]);
    }
    // A label narrower than its text would cut the caption off.
    for (QLabel* label : {Form2->Label1, Form2->Label2, Form2->Label3, Form2->Label4})
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
}

TEST_F(RecordEditWindowTest, PlusShowsItModallyAndItClosesWithCancel)
{
    struct Case {
        const char* how;
        std::function<void()> close;
    } cases[] = {
        {"the kapat label", [] { click(Form2->YuSoftLabel1); }},
        {"the window manager's close", [] { Form2->close(); }},
    };
    start({{"Ali", "", "", ""}, {"Berk", "", "", ""}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        withWindowOpen([&] {
            EXPECT_TRUE(TApplication::IsBlockedByModal(Form1));
            EXPECT_TRUE(Form1->YuSoftLabel2->isEnabled()) << "the main window keeps its look";
            // If the modal block let this through, the label would step on to Berk, which is why
            // the book has a second entry.
            clickThroughWindow(Form1->YusoftGradientButton3);
            EXPECT_EQ(Form1->DBText1->text(), "Ali") << "the main window took a click";
            key(Qt::Key_Escape);
            EXPECT_TRUE(Form2->isShownModally()) << "Escape closed the window";
            c.close();
            EXPECT_EQ(Form2->ModalResult(), TForm::mrCancel);
        });
        EXPECT_EQ(Form2->ModalResult(), TForm::mrCancel);
        EXPECT_FALSE(TApplication::IsBlockedByModal(Form1));
    }
}

TEST_F(RecordEditWindowTest, ComesUpWhereItWasLeftWithTheFocusWhereItWas)
{
    start({{"Ali", "", "", ""}});
    withWindowOpen([] {
        EXPECT_EQ(Form2->pos(), QPoint(516, 454));
        EXPECT_EQ(QApplication::focusWidget(), Form2->DBEdit1);
        // The list ends with DBEdit1 again, so the Tab order is checked to wrap round; Backtab
        // from there must then wrap the other way, to DBEdit4.
        for (TDBEdit* next : {Form2->DBEdit2, Form2->DBEdit3, Form2->DBEdit4, Form2->DBEdit1}) {
            key(Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), next);
        }
        key(Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), Form2->DBEdit4);
        // Leaves the focus on an edit that is not the initial one, so the second opening can tell
        // a remembered focus from a fresh start on DBEdit1.
        QTest::mouseClick(Form2->DBEdit3, Qt::LeftButton);
        press(Btn::nbLast);
        EXPECT_EQ(QApplication::focusWidget(), Form2->DBEdit3) << "the navigator took the focus";
        // Moved away from the starting place for the same reason: the next opening must show the
        // new position, not (516, 454).
        Form2->move(400, 300);
    });
    withWindowOpen([] {
        EXPECT_EQ(Form2->pos(), QPoint(400, 300));
        EXPECT_EQ(QApplication::focusWidget(), Form2->DBEdit3);
    });
}

TEST_F(RecordEditWindowTest, TheNavigatorFollowsTheSteppingOfTheMainWindow)
{
    // The ten characters stand for first, prior, next, last, insert, delete, edit, post, cancel
    // and refresh. Standing on the last entry is not yet the end: with three entries, two clicks
    // reach Cem and next and last stay enabled, and the third click, which finds nothing further,
    // turns them off. A single entry behaves alike, with next enabled at 0 clicks and disabled
    // after 1. An empty table leaves insert, edit and refresh.
    struct Case {
        std::vector<std::vector<std::string>> entries;
        int nextClicks; // ">" on the main window, before the window opens
        std::string enabled;
    } cases[] = {
        {{}, 0, "----+-+--+"},
        {{{"Ali", "", "", ""}}, 0, "--+++++--+"},
        {{{"Ali", "", "", ""}}, 1, "++--+++--+"},
        {{{"Ali", "", "", ""}, {"Berk", "", "", ""}, {"Cem", "", "", ""}}, 0, "--+++++--+"},
        {{{"Ali", "", "", ""}, {"Berk", "", "", ""}, {"Cem", "", "", ""}}, 2, "+++++++--+"},
        {{{"Ali", "", "", ""}, {"Berk", "", "", ""}, {"Cem", "", "", ""}}, 3, "++--+++--+"},
    };
    for (const Case& c : cases) {
        destroyWindows();
        freshDataHome();
        start(c.entries);
        // The stepping is done before Form2 opens, since the main window takes no clicks while it
        // is up.
        for (int i = 0; i < c.nextClicks; ++i)
            click(Form1->YusoftGradientButton3);
        std::string seen;
        withWindowOpen([&] { seen = enabledButtons(); });
        EXPECT_EQ(seen, c.enabled) << c.entries.size() << " entries, " << c.nextClicks << " steps";
    }
}

TEST_F(RecordEditWindowTest, ChangesMadeHereReachTheFileAndTheMainWindow)
{
    using Rows = std::vector<std::vector<std::string>>;
    // In the two insert cases nbLast first moves to Zeki. Posting then stores Çetin between Ali
    // and Zeki, by first name and not at the end, and the new entry stays current. Deleting
    // instead abandons the insert and returns to Zeki, with both stored rows intact.
    struct Case {
        const char* what;
        Rows entries;
        std::vector<Btn> before; // navigator buttons pressed before typing
        int edit;
        QString typed;
        TDataSetState whileTyping;
        Btn after; // pressed right after typing, the focus still in the edit
        Rows stored;
        std::vector<std::string> mainWindow; // first name and surname shown there
    } cases[] = {
        {"Post stores the typing",
         {{"Ali", "Kaya", "", ""}},
         {},
         2,
         "Yılmaz",
         dsEdit,
         Btn::nbPost,
         {{"Ali", "Yılmaz", "", ""}},
         {"Ali", "Yılmaz"}},
        {"Cancel drops it",
         {{"Ali", "Kaya", "", ""}},
         {},
         2,
         "Yılmaz",
         dsEdit,
         Btn::nbCancel,
         {{"Ali", "Kaya", "", ""}},
         {"Ali", "Kaya"}},
        {"typing into an empty table inserts",
         {},
         {},
         1,
         "Şule",
         dsInsert,
         Btn::nbPost,
         {{"Şule", "", "", ""}},
         {"Şule", ""}},
        {"Insert then Post adds an entry in its place",
         {{"Ali", "Kaya", "", ""}, {"Zeki", "Ak", "", ""}},
         {Btn::nbLast, Btn::nbInsert},
         1,
         "Çetin",
         dsInsert,
         Btn::nbPost,
         {{"Ali", "Kaya", "", ""}, {"Çetin", "", "", ""}, {"Zeki", "Ak", "", ""}},
         {"Çetin", ""}},
        {"Delete during an insert drops only the new entry",
         {{"Ali", "Kaya", "", ""}, {"Zeki", "Ak", "", ""}},
         {Btn::nbLast, Btn::nbInsert},
         1,
         "Çetin",
         dsInsert,
         Btn::nbDelete,
         {{"Ali", "Kaya", "", ""}, {"Zeki", "Ak", "", ""}},
         {"Zeki", "Ak"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        destroyWindows();
        freshDataHome();
        start(c.entries);
        withWindowOpen([&] {
            for (Btn button : c.before)
                press(button);
            typeInto(c.edit, c.typed);
            EXPECT_EQ(edit(c.edit)->text(), c.typed);
            // No Edit() or Insert() is called for this in the cases without buttons in `before`:
            // the typing itself puts the table into edit state, or into insert state when it has
            // no entries.
            EXPECT_EQ(Form1->Table1.State(), c.whileTyping);
            // No Tab comes before this, so the typed text is still in the edit alone. For Post to
            // store it, the text has to be brought into the record as part of the press.
            press(c.after);
            EXPECT_EQ(Form1->Table1.State(), dsBrowse);
        });
        EXPECT_EQ(storedRows(), c.stored);
        EXPECT_EQ(mainWindowShows(), c.mainWindow);
    }
}

TEST_F(RecordEditWindowTest, EscapeRestoresOneEditOnlyAndLeavingAnEditShowsItsTextOnTheMainWindow)
{
    start({{"Ali", "Kaya", "", ""}});
    withWindowOpen([] {
        typeInto(1, "Can");
        EXPECT_EQ(Form1->DBText1->text(), "Ali") << "typing is not yet in the record";
        // Leaving the edit is what writes its text to the record, and the main window's label
        // follows the record.
        key(Qt::Key_Tab);
        EXPECT_EQ(Form1->DBText1->text(), "Can");
        typeInto(2, "Ok");
        // Escape puts back the record's value for this edit alone. "Can" was already written to
        // the record by the Tab, so DBEdit1 keeps it and the table stays in edit state.
        key(Qt::Key_Escape);
        EXPECT_EQ(Form2->DBEdit2->text(), "Kaya");
        EXPECT_EQ(Form2->DBEdit2->selectedText(), "Kaya");
        EXPECT_EQ(Form2->DBEdit1->text(), "Can");
        EXPECT_TRUE(Form2->isShownModally());
        EXPECT_EQ(Form1->Table1.State(), dsEdit);
        // Two characters from nbPost on cover Post and Cancel, both enabled because a change is
        // still pending.
        EXPECT_EQ(enabledButtons().substr(Btn::nbPost, 2), "++");
    });
}

TEST_F(RecordEditWindowTest, AChangeLeftPendingIsPostedByTheNextStepOnTheMainWindow)
{
    start({{"Ali", "Kaya", "", ""}, {"Berk", "Ok", "", ""}});
    withWindowOpen([] {
        typeInto(2, "Yılmaz");
        // Closes with the focus still in DBEdit2. The table is left in edit state, but "Yılmaz"
        // has not reached the record, so the main window goes on showing "Kaya".
        click(Form2->YuSoftLabel1);
    });
    EXPECT_EQ(Form1->Table1.State(), dsEdit);
    EXPECT_EQ(mainWindowShows(), (std::vector<std::string>{"Ali", "Kaya"}));
    withWindowOpen([] {
        // The typed text outlived the closing of the window, as the same Form2 is shown again.
        EXPECT_EQ(Form2->DBEdit2->text(), "Yılmaz");
        EXPECT_EQ(enabledButtons().substr(Btn::nbPost, 2), "++");
    });
    // The step has to bring in the waiting text and post it before it moves: the file gets Ali
    // Yılmaz, and the window then shows Berk.
    click(Form1->YusoftGradientButton3);
    EXPECT_EQ(storedRows()[0], (std::vector<std::string>{"Ali", "Yılmaz", "", ""}));
    EXPECT_EQ(mainWindowShows(), (std::vector<std::string>{"Berk", "Ok"}));
}

TEST_F(RecordEditWindowTest, AKeyViolationStopsTheStepAndKeepsTheNewEntry)
{
    start({{"Ali", "", "", ""}, {"Berk", "", "", ""}});
    withWindowOpen([] {
        press(Btn::nbInsert);
        typeInto(1, "Berk");
    });
    {
        // In place before the click, because the message box is modal and the click returns after
        // it has been answered.
        ErrorBoxes boxes;
        // Posting a second "Berk" breaks the key, so the step is given up: the table stays in
        // insert state and the file still has two rows.
        click(Form1->YusoftGradientButton3);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_TRUE(boxes.texts[0].starts_with("Key violation.")) << boxes.texts[0];
    }
    // The closed message box gives activation back with a delay, and the next opening relies on
    // the main window being active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    EXPECT_EQ(Form1->Table1.State(), dsInsert);
    EXPECT_EQ(storedRows().size(), 2u);
    withWindowOpen([] {
        EXPECT_EQ(Form2->DBEdit1->text(), "Berk");
        // The kept entry is corrected and not typed anew: with "Cem" as its name the same insert
        // can be posted, which makes the third row.
        typeInto(1, "Cem");
        press(Btn::nbPost);
    });
    EXPECT_EQ(storedRows().size(), 3u);
    EXPECT_EQ(Form1->DBText1->text(), "Cem");
}

TEST_F(RecordEditWindowTest, EachEditTakesAHundredCharactersOfItsField)
{
    start({});
    withWindowOpen([] {
        // One character more than the field takes. "ş" needs two bytes in UTF-8, so the 100 that
        // remain fill 200 bytes, which shows that the limit counts characters and not bytes.
        typeInto(4, QString(101, QChar(u'ş')));
        EXPECT_EQ(Form2->DBEdit4->text(), QString(100, QChar(u'ş')));
        press(Btn::nbPost);
    });
    // Read back from the file, where index 3 is TELEFON2, so a cut made in storage rather than in
    // the edit would be noticed too.
    EXPECT_EQ(QString::fromStdString(storedRows().at(0)[3]), QString(100, QChar(u'ş')));
}
