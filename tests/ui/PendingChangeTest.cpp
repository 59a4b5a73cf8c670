/*
 * Leaves Form1->Table1 once in a written edit and once in an untouched insert, settles both, then
 * reads the file for what was stored.
 */
#include "PhoneBook.h"
#include "WindowFixture.h"

#include "PendingChange.h"
#include "TableFile.h"
#include "Unit1.h"

using PendingChangeTest = WindowFixture;

TEST_F(PendingChangeTest, AWrittenChangeIsPostedAtProgramEndAnUntouchedOneDropped)
{
    makePhoneBook({{"Ali", "Kaya", "", ""}});
    createWindows();
    TTable& table = Form1->Table1;
    table.Edit();
    table.FieldByName("TELEFON1").SetAsString("0532 999");
    PendingChange::settleAtProgramEnd(table);
    EXPECT_EQ(table.State(), dsBrowse);
    table.Insert();
    PendingChange::settleAtProgramEnd(table);
    destroyWindows();

    auto file = engine::TableFile::open(dataDirectory(), PhoneBook::TableName);
    // One row, not two: the untouched insert left no blank entry.
    EXPECT_EQ(file->count(), 1);
    EXPECT_EQ(file->first()->values[2], "0532 999");
}
