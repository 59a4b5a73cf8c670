// A phone book on a server that goes away: stopped, restarted, the session ended by the
// server's administrator or for idling, or the network broken, while browsing, editing or
// posting. A session that is gone costs nothing where a new one can do the work: reads carry on
// and posts are stored on a new session. Where the server cannot be reached the error is clear,
// never a hang; the state and the typed values stay; nothing is half stored; and the same post
// succeeds once the server is back. Each test runs its own server, since it stops it; the
// program reaches it over TCP through a ConnectionCutter, which breaks the network on command.
#include "ConnectionCutter.h"
#include "DataFixture.h"
#include "EngineError.h"
#include "PgConnection.h"

#include <chrono>
#include <future>
#include <thread>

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
        engine::ServerStore::create(conninfo(), "telefon", PhoneBook::StoreFields());
        auto store = engine::ServerStore::open(conninfo(), "telefon");
        store->insert({"Ali", "Yılmaz", "", ""});
        store->insert({"Veli", "Kaya", "", ""});
        Table1.TableName = PhoneBook::TableName;
        Table1.IndexFieldNames = "AD";
        Table1.ServerConnection = cutter.conninfo(database);
        Table1.Open();
    }

    std::string conninfo() const { return server.conninfo(database); }
    // Waits, up to ten seconds, until no session but psql's is open on the database.
    bool programSessionsGone()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (stored("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                      "AND pid <> pg_backend_pid()") != "0\n") {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    std::string stored(const std::string& sql) { return server.psql(database, sql); }
    void cutConnections()
    {
        stored("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
               "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    }
    std::string field(const char* name) { return Table1.FieldByName(name).AsString(); }

    TestServer server;
    std::string database = server.createDatabase();
    ConnectionCutter cutter{server.socketPath()};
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

// A session that the server ended is noticed before anything is sent on it, and the read is
// made on a new one; a request lost on the way is sent once more.
TEST_F(ServerFaultTest, AReadThatFindsItsSessionGoneCarriesOnOnANewOne)
{
    struct Way {
        const char* name;
        std::function<void()> loseSession;
    };
    const Way ways[] = {
        {"ended by the administrator",
         [&] {
             stored("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity "
                    "WHERE datname = current_database() AND pid <> pg_backend_pid()");
         }},
        {"ended for idling",
         [&] {
             stored("ALTER DATABASE " + database + " SET idle_session_timeout = '300ms'");
             stored("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity "
                    "WHERE datname = current_database() AND pid <> pg_backend_pid()");
             Table1.First(); // a session of its own, which then idles out
             ASSERT_TRUE(programSessionsGone());
             stored("ALTER DATABASE " + database + " RESET idle_session_timeout");
         }},
        {"server restarted",
         [&] {
             server.halt();
             server.resume();
         }},
        {"request lost on the way", [&] { cutter.cutAtNextRequest(); }},
    };
    const std::pair<const char*, std::function<void()>> reads[] = {
        {"Next", [&] { Table1.Next(); }},
        {"Locate", [&] { Table1.Locate("AD", "ve", loCaseInsensitive | loPartialKey); }},
        {"Refresh", [&] { Table1.Refresh(); }},
    };
    for (const Way& way : ways) {
        for (const auto& [readName, read] : reads) {
            SCOPED_TRACE(std::string(way.name) + ", " + readName);
            Table1.First();
            way.loseSession();
            EXPECT_EQ(errorOf(read), "");
            EXPECT_EQ(field("AD"), std::string(readName) == "Refresh" ? "Ali" : "Veli");
        }
    }
}

TEST_F(ServerFaultTest, AnEditPostedAcrossAStopIsStoredOnceTheServerIsBackAndAcrossARestartAtOnce)
{
    Table1.Edit();
    Table1.FieldByName("SOYAD").SetAsString("Öztürk");
    server.halt();
    EXPECT_TRUE(startsWith(errorOf([&] { Table1.Post(); }), kLost));
    EXPECT_EQ(Table1.State(), dsEdit);
    EXPECT_EQ(field("SOYAD"), "Öztürk");
    server.resume();
    Table1.Post();
    EXPECT_EQ(Table1.State(), dsBrowse);
    EXPECT_EQ(stored("SELECT soyad FROM telefon WHERE ad = 'Ali'"), "Öztürk\n");

    Table1.Edit();
    Table1.FieldByName("SOYAD").SetAsString("Yıldız");
    server.halt();
    server.resume();
    EXPECT_EQ(errorOf([&] { Table1.Post(); }), "");
    EXPECT_EQ(stored("SELECT soyad FROM telefon WHERE ad = 'Ali'"), "Yıldız\n");
    EXPECT_EQ(stored("SELECT count(*) FROM telefon_locks"), "0\n")
        << "the edit's lock, taken again on the new connection, is given back";
}

// The request never reached the server: the post fails, and sent again it is stored once.
TEST_F(ServerFaultTest, AnInsertWhoseRequestIsLostIsPostedAgainWhole)
{
    Table1.Insert();
    Table1.FieldByName("AD").SetAsString("Zeki");
    Table1.FieldByName("TELEFON1").SetAsString("0212 555 00 00");
    cutter.cutAtNextRequest();
    std::string message = errorOf([&] { Table1.Post(); });
    EXPECT_TRUE(startsWith(message, kLost)) << message;
    EXPECT_EQ(Table1.State(), dsInsert);
    EXPECT_EQ(field("TELEFON1"), "0212 555 00 00");
    EXPECT_EQ(stored("SELECT count(*) FROM telefon WHERE ad = 'Zeki'"), "0\n");

    Table1.Post();
    EXPECT_EQ(stored("SELECT telefon1 FROM telefon WHERE ad = 'Zeki'"), "0212 555 00 00\n");
}

// The network broke on the program's side: its old session lives on in the server for a while.
// The lease is the program's, not the session's: it posts on its new session, and leaves the old
// one to the server rather than end a session it cannot prove its own.
TEST_F(ServerFaultTest, AfterTheNetworkBrokeTheProgramsOwnOldSessionDoesNotRefuseIt)
{
    Table1.Edit();
    Table1.FieldByName("TELEFON2").SetAsString("0555 000");
    cutter.breakNearProgram();
    ASSERT_EQ(stored("SELECT count(*) FROM telefon_locks"), "1\n") << "the lease outlives it";
    EXPECT_EQ(errorOf([&] { Table1.Post(); }), "");
    EXPECT_EQ(stored("SELECT telefon2 FROM telefon WHERE ad = 'Ali'"), "0555 000\n");
    EXPECT_EQ(stored("SELECT count(*) FROM telefon_locks"), "0\n");
}

// A server whose commits wait for a synchronous standby that is not there: no statement timeout
// covers that wait, so the program gives up by itself. The post ends as a lost connection, the
// edit and its values stay, and once the server can commit again the same post goes through.
TEST_F(ServerFaultTest, APostTheServerCannotCommitEndsAsALostConnectionWithinTheTimeout)
{
    Table1.Edit();
    Table1.FieldByName("SOYAD").SetAsString("Beklemede");
    stored("ALTER SYSTEM SET synchronous_standby_names = 'missing_standby'");
    stored("SELECT pg_reload_conf()");
    // The server reads its settings again in its own time; a new session has them for sure.
    for (int i = 0; i < 100 && stored("SHOW synchronous_standby_names") != "missing_standby\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cutConnections();
    ASSERT_TRUE(programSessionsGone());
    auto posting = std::async(std::launch::async, [&] { return errorOf([&] { Table1.Post(); }); });
    const auto bound = std::chrono::seconds(2 * engine::PgConnection::kAnswerWaitSeconds);
    const bool ended = posting.wait_for(bound) == std::future_status::ready;
    stored("ALTER SYSTEM RESET synchronous_standby_names");
    stored("SELECT pg_reload_conf()");
    ASSERT_TRUE(ended) << "the post waited for the standby";
    const std::string message = posting.get();
    EXPECT_TRUE(startsWith(message, kLost)) << message;
    EXPECT_EQ(Table1.State(), dsEdit);
    EXPECT_EQ(field("SOYAD"), "Beklemede");

    EXPECT_EQ(errorOf([&] { Table1.Post(); }), "");
    EXPECT_EQ(Table1.State(), dsBrowse);
    EXPECT_EQ(stored("SELECT soyad FROM telefon WHERE ad = 'Ali'"), "Beklemede\n");
}

// The server is told to give up on a program that vanishes without closing its connection
// within half a minute, so that its record locks are freed, whatever the server's own settings.
// (They apply to TCP only, so this takes a server on a TCP port of its own.)
TEST_F(ServerFaultTest, AVanishedProgramsSessionIsGivenUpWithinHalfAMinute)
{
    TestServer overTcp(TestServer::Options{TestServer::freeLoopbackPort(), {}});
    engine::PgConnection session("host=127.0.0.1 port=" + std::to_string(overTcp.port()) +
                                 " dbname=postgres user=postgres sslmode=disable");
    engine::PgResult given = session.exec("SELECT current_setting('tcp_keepalives_idle')::int + "
                                          "current_setting('tcp_keepalives_interval')::int * "
                                          "current_setting('tcp_keepalives_count')::int, "
                                          "current_setting('tcp_user_timeout')::int");
    std::int64_t silentSeconds = given.int64(0, 0);
    std::int64_t unacknowledgedMilliseconds = given.int64(0, 1);
    EXPECT_GT(silentSeconds, 0);
    EXPECT_LE(silentSeconds, 30);
    EXPECT_GT(unacknowledgedMilliseconds, 0);
    EXPECT_LE(unacknowledgedMilliseconds, 30000);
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
