/*
 * Drives a table through browse, edit and insert and checks its state, the notifications it sends
 * and what reaches the store. Table1 reports to `link`, whose log takeLog empties, so each log
 * check covers just the events since the last take. Reads through storedFirstNames or a second
 * TTable go to the store and not to Table1's own record, which tells a posted value from one
 * merely written to a field.
 */
#include "DataFixture.h"
#include "PhoneBook.h"

#include "EDBEngineError.h"

using ChangesTest = StoresFixture;

using Log = std::vector<std::string>;

TEST_P(ChangesTest, EditWritePostNotifiesInOrderAndStores)
{
    openWith({"Ali", "Veli"});
    Table1.Edit();
    EXPECT_EQ(Table1.State(), dsEdit);
    EXPECT_EQ(link.takeLog(), (Log{"state", "record"}));
    Table1.FieldByName("TELEFON1").SetAsString("0532 000 00 00");
    EXPECT_TRUE(Table1.Modified());
    EXPECT_EQ(link.takeLog(), (Log{"field:TELEFON1"}));
    Table1.Post();
    EXPECT_EQ(link.takeLog(), (Log{"update", "state", "record"}));
    EXPECT_EQ(Table1.State(), dsBrowse);
    EXPECT_FALSE(Table1.Modified());

    TTable reader;
    configure(reader);
    reader.Open();
    EXPECT_EQ(reader.FieldByName("TELEFON1").AsString(), "0532 000 00 00");
}

TEST_P(ChangesTest, SettlingPostsAWrittenFieldAndDropsAnUntouchedChange)
{
    openWith({"Ali", "Veli"});
    // Typed text reaches the field only through the update request that settling sends.
    Table1.Edit();
    // The same name as before still counts as a write: Next asks the link for its text, posts the
    // record and only then steps from Ali to Veli.
    link.pendingText = "Ali";
    Table1.Next();
    EXPECT_EQ(Table1.State(), dsBrowse);
    EXPECT_EQ(current(), "Veli");
    EXPECT_FALSE(Table1.Modified());

    Table1.Insert();
    Table1.Prior(); // nothing typed: the empty new record is dropped
    EXPECT_EQ(storedFirstNames(), (std::vector<std::string>{"Ali", "Veli"}));

    Table1.Edit();
    // The dropped insert left Prior on Ali, so this renames Ali to Zeki and the name order becomes
    // Veli, Zeki.
    link.pendingText = "Zeki";
    Table1.Prior();
    EXPECT_EQ(storedFirstNames(), (std::vector<std::string>{"Veli", "Zeki"}));
}

TEST_P(ChangesTest, KeyViolationKeepsTheInsertAndItsValuesAndStopsTheStep)
{
    openWith({"Ali", "Veli"});
    Table1.Insert();
    Table1.FieldByName("AD").SetAsString("Veli");
    Table1.FieldByName("SOYAD").SetAsString("Yılmaz");
    // The message is the status text, a CR LF and the table's own description: a file path or what
    // the server store calls itself.
    EXPECT_EQ(errorOf([&] { Table1.Post(); }), "Key violation.\r\n" + tableContext());
    EXPECT_EQ(Table1.State(), dsInsert);
    EXPECT_TRUE(Table1.Modified());
    EXPECT_EQ(Table1.FieldByName("SOYAD").AsString(), "Yılmaz");

    link.takeLog();
    // Next must post the insert before it can step. The key is still the taken "Veli", so the post
    // fails again and the error comes out of Next.
    EXPECT_NE(errorOf([&] { Table1.Next(); }), "");
    EXPECT_EQ(Table1.State(), dsInsert);
    // Settling asks for the typed text, and the post it starts asks again.
    EXPECT_EQ(link.takeLog(), (Log{"update", "update"})) << "the failed step moved nothing";

    Table1.FieldByName("AD").SetAsString("VELİ"); // differs only in case: a key of its own
    Table1.Next();
    EXPECT_EQ(storedFirstNames(), (std::vector<std::string>{"Ali", "Veli", "VELİ"}));
}

TEST_P(ChangesTest, ChangingTheKeyMovesTheEntryToItsNewPlace)
{
    // Ahmet, first on opening, is renamed to Can. The order is then Burak, Can, Cem, Deniz, so the
    // current record stands second, clear of both ends, and Next reaches Cem.
    openWith({"Ahmet", "Burak", "Cem", "Deniz"});
    Table1.Edit();
    Table1.FieldByName("AD").SetAsString("Can");
    Table1.Post();
    EXPECT_EQ(current(), "Can");
    EXPECT_FALSE(Table1.Bof());
    EXPECT_FALSE(Table1.Eof());
    Table1.Next();
    EXPECT_EQ(current(), "Cem");
}

TEST_P(ChangesTest, DeleteMakesTheFollowingOrPrecedingEntryCurrent)
{
    openWith({"Ali", "Bora", "Cem"});
    Table1.Next();
    Table1.Delete();
    EXPECT_EQ(current(), "Cem");
    Table1.Delete();
    EXPECT_EQ(current(), "Ali") << "no entry followed: the one before";
    // Deleting during an edit throws the written surname away and removes the stored record, here
    // the last one left.
    Table1.Edit();
    Table1.FieldByName("SOYAD").SetAsString("dropped");
    Table1.Delete();
    EXPECT_EQ(Table1.State(), dsBrowse);
    EXPECT_TRUE(Table1.IsEmpty());
    EXPECT_TRUE(Table1.Bof() && Table1.Eof());
    // The link reads its field again on each record notification, so an empty text shows that it
    // was told of the last deletion.
    EXPECT_EQ(link.shown, "");
    EXPECT_EQ(errorOf([&] { Table1.Delete(); }),
              "Cannot perform this operation on an empty dataset");
}

TEST_P(ChangesTest, InsertThenCancelOrDeleteReturnsToThePreviousEntry)
{
    openWith({"Ali", "Bora", "Cem"});
    Table1.Next();
    // On a record not yet stored, Delete acts as Cancel does. The stored names checked after the
    // loop prove that Bora, current before the insert, was not removed in its place.
    for (auto undo : {&TTable::Cancel, &TTable::Delete}) {
        Table1.Insert();
        EXPECT_EQ(current(), "");
        Table1.FieldByName("AD").SetAsString("Yeni");
        (Table1.*undo)();
        EXPECT_EQ(Table1.State(), dsBrowse);
        EXPECT_EQ(current(), "Bora");
    }
    EXPECT_EQ(storedFirstNames(), (std::vector<std::string>{"Ali", "Bora", "Cem"}));
}

TEST_P(ChangesTest, WrongStateOperations)
{
    openWith({"Ali"});
    EXPECT_EQ(errorOf([&] { Table1.Post(); }), "Dataset not in edit or insert mode");
    EXPECT_EQ(errorOf([&] { Table1.FieldByName("AD").SetAsString("x"); }),
              "Dataset not in edit or insert mode");
    Table1.Cancel(); // browse: nothing happens
    // The log was last emptied in openWith, so this also shows that the refused Post and the
    // refused field write notified nobody.
    EXPECT_TRUE(link.takeLog().empty());
    Table1.Edit();
    link.takeLog();
    Table1.Edit(); // already editing: nothing happens
    EXPECT_TRUE(link.takeLog().empty());
}

TEST_P(ChangesTest, AutoEditStartsAnEditOrOnAnEmptyTableAnInsert)
{
    openWith({});
    // With no record to edit, the link's request starts an insert instead; once Ali is posted
    // below, the same request gives dsEdit.
    EXPECT_TRUE(link.Edit());
    EXPECT_EQ(Table1.State(), dsInsert);
    Table1.Cancel();

    TTable other;
    configure(other);
    Table1.Insert();
    Table1.FieldByName("AD").SetAsString("Ali");
    Table1.Post();
    DataSource1.SetAutoEdit(false);
    EXPECT_FALSE(link.Edit());
    DataSource1.SetAutoEdit(true);
    EXPECT_TRUE(link.Edit());
    EXPECT_EQ(Table1.State(), dsEdit);
}

TEST_P(ChangesTest, ValuesAreCutTo100Characters)
{
    openWith({"Ali"});
    Table1.Edit();
    Table1.FieldByName("SOYAD").SetAsString(std::string(150, 'k'));
    // The cut happens on writing, before Post. The check after Refresh then shows that the stored
    // value has the same 100 characters.
    EXPECT_EQ(Table1.FieldByName("SOYAD").AsString(), std::string(100, 'k'));
    Table1.Post();
    Table1.Refresh();
    EXPECT_EQ(Table1.FieldByName("SOYAD").AsString(), std::string(100, 'k'));
}

TEST_P(ChangesTest, RecordLockedElsewhereRefusesEditAndDelete)
{
    openWith({"Ali", "Veli"});
    TTable other;
    configure(other);
    other.Open();
    // Both tables stand on Ali, and the lock taken here lasts until other.Cancel() releases it.
    other.Edit();
    for (auto change : {&TTable::Edit, &TTable::Delete}) {
        EXPECT_EQ(errorOf([&] { (Table1.*change)(); }),
                  "Record locked by another user.\r\n" + lockContext());
        EXPECT_EQ(Table1.State(), dsBrowse);
    }
    other.Cancel();
    Table1.Edit();
    EXPECT_EQ(Table1.State(), dsEdit);
}

TEST_P(ChangesTest, RefreshShowsOtherProgramsChanges)
{
    openWith({"Ali", "Bora", "Cem"});
    Table1.Next();
    {
        TTable other;
        configure(other);
        other.Open();
        other.Next();
        other.Edit();
        other.FieldByName("SOYAD").SetAsString("Kaya");
        other.Post();
    }
    // Table1 keeps the values it read earlier until Refresh fetches them again.
    EXPECT_EQ(Table1.FieldByName("SOYAD").AsString(), "Soyad Bora");
    link.takeLog();
    Table1.Refresh();
    EXPECT_EQ(Table1.FieldByName("SOYAD").AsString(), "Kaya");
    EXPECT_EQ(link.takeLog(), (Log{"record"}));
    {
        auto file = openStore();
        // Goes past TTable straight to the store, so Table1 hears nothing of the removal. Column 0
        // is AD, the first value in each row that openWith writes.
        file->remove(file->locate(0, "Bora", {false, false})->id);
    }
    Table1.Refresh();
    EXPECT_EQ(current(), "Cem") << "a removed current entry gives way to the next one";
}

// A TEST_P body runs only through an instantiation; this one gives each test a File and a Server
// run.
PELINTA_ON_BOTH_STORES(ChangesTest);
