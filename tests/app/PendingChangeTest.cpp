#include "PendingChange.h"

#include "ConnectionCutter.h"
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

// Leaving the program with a change pending on a shared phone book whose request is lost on the
// way: the post is sent once more, on a new connection, and stored without an error box.
TEST(PendingChangeOnServerTest, APostWhoseRequestIsLostIsSentOnceMore)
{
    TestServer& server = TestServer::shared();
    const std::string database = server.createDatabase();
    engine::ServerStore::create(server.conninfo(database), "telefon", PhoneBook::StoreFields());
    engine::ServerStore::open(server.conninfo(database), "telefon")->insert({"Ali", "", "", ""});
    ConnectionCutter cutter(server.socketPath());
    {
        TTable table;
        table.TableName = PhoneBook::TableName;
        table.IndexFieldNames = "AD";
        table.ServerConnection = cutter.conninfo(database);
        table.Open();
        table.Edit();
        table.FieldByName("TELEFON1").SetAsString("0532 999");
        cutter.cutAtNextRequest();
        PendingChange::settleAtProgramEnd(table);
        EXPECT_EQ(table.State(), dsBrowse);
    }
    EXPECT_EQ(server.psql(database, "SELECT telefon1 FROM telefon WHERE ad = 'Ali'"), "0532 999\n");
    server.dropDatabase(database);
}
