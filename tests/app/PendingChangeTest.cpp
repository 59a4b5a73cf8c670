#include "PendingChange.h"

#include "DataFixture.h"

using PendingChangeTest = DataFixture;

TEST_F(PendingChangeTest, AWrittenChangeIsPostedAtProgramEndAnUntouchedOneDropped)
{
    openWith({"Ali"});
    Table1.Edit();
    Table1.FieldByName("TELEFON1").SetAsString("0532 999");
    PendingChange::settleAtProgramEnd(Table1);
    EXPECT_EQ(Table1.State(), dsBrowse);
    Table1.Insert();
    PendingChange::settleAtProgramEnd(Table1);
    Table1.Close();

    auto file = engine::TableFile::open(dir.path(), "telefon.db");
    EXPECT_EQ(file->count(), 1);
    EXPECT_EQ(file->first()->values[2], "0532 999");
}
