// A phone book on a server that goes away: stopped, restarted, or the connection cut by the
// server's administrator, while browsing, editing or posting. Every case ends in a clear error,
// never a hang; the state and the typed values stay; nothing is half stored; and the same post
// succeeds once the server is back. Each test runs its own server, since it stops it.
#include "DataFixture.h"
#include "EngineError.h"

namespace {

const char* const kLost = "Connection to the database server lost.";

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

class ServerFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine::ServerStore::create(
            conninfo(), "telefon",
            {{"AD", 100}, {"SOYAD", 100}, {"TELEFON1", 100}, {"TELEFON2", 100}});
        auto store = engine::ServerStore::open(conninfo(), "telefon");
        store->insert({"Ali", "Yılmaz", "", ""});
        store->insert({"Veli", "Kaya", "", ""});
        Table1.TableName = PhoneBook::TableName;
        Table1.IndexFieldNames = "AD";
        Table1.ServerConnection = conninfo();
        Table1.Open();
    }

    std::string conninfo() const { return server.conninfo(database); }
    std::string stored(const std::string& sql) { return server.psql(database, sql); }
    void cutConnections()
    {
        stored("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
               "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    }
    std::string field(const char* name) { return Table1.FieldByName(name).AsString(); }

    TestServer server;
    std::string database = server.createDatabase();
    TTable Table1;
};

} // namespace

TEST_F(ServerFaultTest, BrowsingThroughAStopAndARestart)
{
    server.halt();
    std::string message = errorOf([&] { Table1.Next(); });
    EXPECT_TRUE(startsWith(message, kLost)) << message;
    message = errorOf([&] { Table1.Next(); });
    EXPECT_TRUE(startsWith(message, kLost)) << "while the server is down: " << message;
    EXPECT_EQ(Table1.State(), dsBrowse);
    EXPECT_EQ(field("AD"), "Ali");

    server.resume();
    Table1.Next();
    EXPECT_EQ(field("AD"), "Veli");
}

TEST_F(ServerFaultTest, AnEditPostedAcrossARestartOrAStopIsStoredOnceTheServerIsBack)
{
    Table1.Edit();
    Table1.FieldByName("SOYAD").SetAsString("Öztürk");
    server.halt();
    server.resume();
    EXPECT_TRUE(startsWith(errorOf([&] { Table1.Post(); }), kLost));
    EXPECT_EQ(Table1.State(), dsEdit);
    EXPECT_EQ(field("SOYAD"), "Öztürk");
    EXPECT_EQ(stored("SELECT soyad FROM telefon WHERE ad = 'Ali'"), "Yılmaz\n");

    server.halt();
    EXPECT_TRUE(startsWith(errorOf([&] { Table1.Post(); }), kLost));
    EXPECT_EQ(Table1.State(), dsEdit);
    server.resume();
    Table1.Post();
    EXPECT_EQ(Table1.State(), dsBrowse);
    EXPECT_EQ(stored("SELECT soyad FROM telefon WHERE ad = 'Ali'"), "Öztürk\n");
    EXPECT_EQ(stored("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"), "0\n")
        << "the edit's lock, taken again on the new connection, is given back";
}

TEST_F(ServerFaultTest, AnInsertWhoseConnectionIsCutIsPostedAgainWhole)
{
    Table1.Insert();
    Table1.FieldByName("AD").SetAsString("Zeki");
    Table1.FieldByName("TELEFON1").SetAsString("0212 555 00 00");
    cutConnections();
    std::string message = errorOf([&] { Table1.Post(); });
    EXPECT_TRUE(startsWith(message, kLost)) << message;
    EXPECT_EQ(Table1.State(), dsInsert);
    EXPECT_EQ(field("TELEFON1"), "0212 555 00 00");
    EXPECT_EQ(stored("SELECT count(*) FROM telefon WHERE ad = 'Zeki'"), "0\n");

    Table1.Post();
    EXPECT_EQ(stored("SELECT telefon1 FROM telefon WHERE ad = 'Zeki'"), "0212 555 00 00\n");
}

TEST_F(ServerFaultTest, ABulkLoadCutHalfWayLeavesNothingAndIsNotContinuedOutsideIt)
{
    auto store = engine::ServerStore::open(conninfo(), "telefon");
    auto load = store->startBulkLoad();
    load->insert({"Cem", "", "", ""});
    cutConnections();
    // Entries travel in batches, so the loss shows when one is sent: on a later insert or at
    // commit, never by sending the rest over a new connection, outside the transaction.
    bool refused = false;
    try {
        for (int i = 0; i < 2500; ++i)
            load->insert({"Kişi " + std::to_string(i), "", "", ""});
        load->commit();
    } catch (const engine::EngineError&) {
        refused = true;
    }
    EXPECT_TRUE(refused) << "a new connection stored the rest outside the transaction";
    load.reset();
    EXPECT_EQ(stored("SELECT count(*) FROM telefon"), "2\n");
    store->insert({"Cem", "", "", ""});
    EXPECT_EQ(stored("SELECT count(*) FROM telefon"), "3\n");
}
