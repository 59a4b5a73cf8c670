// Record locks on the server as leases, with real clients: two or more stores, psql, and
// PgBouncer in session and transaction mode between them and the server. Behind the pooler the
// programs share a few server connections, so nothing of a lock may live in a session there.
#include "ConnectionCutter.h"
#include "EngineError.h"
#include "LockHolder.h"
#include "ServerFixture.h"
#include "TestPgBouncer.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <optional>
#include <sys/wait.h>
#include <thread>

namespace {

enum class Route { Direct, Session, Transaction };

std::string routeName(const ::testing::TestParamInfo<Route>& info)
{
    switch (info.param) {
    case Route::Direct:
        return "Direct";
    case Route::Session:
        return "PgBouncerSession";
    case Route::Transaction:
        return "PgBouncerTransaction";
    }
    return "";
}

engine::Status statusOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const engine::EngineError& error) {
        return error.status();
    }
    return engine::Status::Ok;
}

class ServerLeaseTest : public ServerFixture, public ::testing::WithParamInterface<Route> {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        if (GetParam() != Route::Direct) {
            bouncer.emplace(server(), GetParam() == Route::Session
                                          ? TestPgBouncer::Mode::Session
                                          : TestPgBouncer::Mode::Transaction);
        }
        auto table = open();
        ali = table->insert({"Ali", "", "", ""}).id;
        veli = table->insert({"Veli", "", "", ""}).id;
    }

    void TearDown() override
    {
        bouncer.reset();
        ServerFixture::TearDown();
    }

    std::string routed() const { return bouncer ? bouncer->conninfo(database()) : conninfo(); }
    std::unique_ptr<engine::ServerStore> openRouted()
    {
        return engine::ServerStore::open(routed(), "telefon");
    }

    std::optional<TestPgBouncer> bouncer;
    std::int64_t ali = 0, veli = 0;
};

// Only behind a pooler; directly connected, ServerFaultTest breaks the line.
class ServerPoolerLeaseTest : public ServerLeaseTest {};

} // namespace

TEST_P(ServerLeaseTest, AHeldRecordIsNobodyElsesAndOnlyItsHolderLetsGo)
{
    auto a = openRouted();
    auto b = openRouted();
    a->lockRecord(ali);
    EXPECT_TRUE(lockRefused(*b, ali)) << "B cannot take A's lock";
    b->unlockRecord(ali);
    EXPECT_TRUE(lockRefused(*b, ali)) << "an unlock by B frees nothing of A's";
    openRouted().reset();
    EXPECT_TRUE(lockRefused(*b, ali)) << "another program's close frees nothing of A's";

    a->unlockRecord(ali);
    b->lockRecord(ali);
    EXPECT_TRUE(lockRefused(*a, ali));
    a->unlockRecord(ali);
    a.reset();
    auto c = openRouted();
    EXPECT_TRUE(lockRefused(*c, ali)) << "A's close frees nothing of B's";
    b->unlockRecord(ali);
    EXPECT_FALSE(lockRefused(*c, ali));

    c->lockRecord(veli);
    c.reset();
    b.reset();
    EXPECT_EQ(psql("SELECT count(*) FROM telefon_locks"), "0\n") << "a close gives back its own";
    EXPECT_EQ(psql("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND database = "
                   "(SELECT oid FROM pg_database WHERE datname = current_database())"),
              "0\n")
        << "nothing is left on the server connections";
}

TEST_P(ServerLeaseTest, APostUnderAnothersLeaseIsRefusedAndALeaseThatRanOutIsFree)
{
    auto a = openRouted();
    auto b = openRouted();
    a->lockRecord(ali);
    b->lockRecord(veli);
    // A's lease on Ali runs out, unrenewed, and B takes it: A's post is then refused.
    psql("UPDATE telefon_locks SET expires = now() - interval '1 second' WHERE record = " +
         std::to_string(ali));
    b->lockRecord(ali);
    EXPECT_EQ(statusOf([&] {
                  a->update(ali, {"Ali", "Yılmaz", "", ""});
              }),
              engine::Status::RecordLocked);
    EXPECT_EQ(psql("SELECT coalesce(soyad, '') FROM telefon WHERE _id = " + std::to_string(ali)),
              "\n");
    b->update(ali, {"Ali", "Kaya", "", ""});
    b->unlockRecord(ali);
    EXPECT_EQ(statusOf([&] {
                  a->update(ali, {"Ali", "Yılmaz", "", ""});
              }),
              engine::Status::RecordChanged)
        << "free again, but B changed it since A read it";
}

// The post of an edit writes and gives the lease back in one step; where that cannot be (the
// lease is another's, the record changed), it says why and the lease stays the editor's.
TEST_P(ServerLeaseTest, APostAndUnlockInOneStepRefusesAsAPostAndUnlockDo)
{
    struct Case {
        const char* name;
        std::function<void(engine::ServerStore& other)> meanwhile;
        engine::Status status;
        const char* storedSurname;
        bool stillTheEditors;
    };
    const std::string aliId = std::to_string(ali);
    const std::vector<Case> cases = {
        {"nothing", [](engine::ServerStore&) {}, engine::Status::Ok, "Yeni\n", false},
        {"another took the lease that ran out",
         [&](engine::ServerStore& other) {
             psql("UPDATE telefon_locks SET expires = now() - interval '1 second'");
             other.lockRecord(ali);
         },
         engine::Status::RecordLocked, "\n", false},
        {"psql changed the record",
         [&](engine::ServerStore&) {
             psql("UPDATE telefon SET telefon1 = '1' WHERE _id = " + aliId);
         },
         engine::Status::RecordChanged, "\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psql("UPDATE telefon SET soyad = NULL, telefon1 = NULL WHERE _id = " + aliId);
        auto a = openRouted();
        auto other = openRouted();
        a->lockRecord(ali);
        c.meanwhile(*other);
        EXPECT_EQ(statusOf([&] { a->updateAndUnlock(ali, {"Ali", "Yeni", "", ""}); }), c.status);
        EXPECT_EQ(psql("SELECT coalesce(soyad, '') FROM telefon WHERE _id = " + aliId),
                  c.storedSurname);
        other->unlockRecord(ali);
        EXPECT_EQ(lockRefused(*other, ali), c.stillTheEditors);
    }
}

// A server that ends sessions idle for 3 s, as managed servers do: the editing program renews
// its lease, as the window does every half second, and keeps the record however long it types.
TEST_P(ServerLeaseTest, AnEditOutlivesAServerThatEndsIdleSessions)
{
    server().psql("postgres", "ALTER DATABASE " + database() + " SET idle_session_timeout = '3s'");
    auto a = openRouted();
    auto b = openRouted();
    a->lockRecord(ali);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    int checks = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        a->keepLocksAlive();
        if (++checks % 4 == 0) {
            EXPECT_TRUE(lockRefused(*b, ali)) << "after " << checks / 2 << " s";
        }
    }
    EXPECT_EQ(statusOf([&] { a->update(ali, {"Ali", "Uzun", "", ""}); }), engine::Status::Ok);
    EXPECT_EQ(psql("SELECT soyad FROM telefon WHERE _id = " + std::to_string(ali)), "Uzun\n");
}

// A's connection breaks and A connects again, while psql's query runs on the pooler's server
// connection that A used before, and B, directly connected, holds a record. All of them carry on.
TEST_P(ServerPoolerLeaseTest, AReconnectEndsNoOtherClientsSession)
{
    ConnectionCutter cutter(bouncer->socketPath());
    auto a = engine::ServerStore::open(cutter.conninfo(database()), "telefon");
    auto b = open();
    b->lockRecord(veli);
    cutter.cutAtNextRequest();
    EXPECT_EQ(statusOf([&] { a->insert({"Zeki", "", "", ""}); }), engine::Status::ConnectionLost);

    auto query = std::async(std::launch::async, [&] {
        return bouncer->psql(database(), "SELECT 'survived' FROM pg_sleep(2)");
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (psql("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' "
                "AND query LIKE 'SELECT ''survived''%'") != "1\n" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    ASSERT_TRUE(a->first().has_value()) << "A reads on a new session";
    EXPECT_EQ(query.get(), "survived\n") << "psql's query is left running";
    EXPECT_TRUE(lockRefused(*a, veli)) << "B's lock holds";
    EXPECT_EQ(statusOf([&] { b->update(veli, {"Veli", "Kaya", "", ""}); }), engine::Status::Ok);
}

// Behind a pooler nothing tells that a program is gone: a killed holder's record stays locked
// until its lease runs out (here made to have run out), never sooner.
TEST_P(ServerPoolerLeaseTest, AKilledHoldersLockIsFreeWhenItsLeaseRunsOut)
{
    pid_t holder = startLockHolder([this] { return openRouted(); }, ali);
    ASSERT_GT(holder, 0);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    auto b = openRouted();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(lockRefused(*b, ali));
    psql("UPDATE telefon_locks SET expires = now() - interval '1 second'");
    EXPECT_FALSE(lockRefused(*b, ali));
}

INSTANTIATE_TEST_SUITE_P(Routes, ServerLeaseTest,
                         ::testing::Values(Route::Direct, Route::Session, Route::Transaction),
                         routeName);
INSTANTIATE_TEST_SUITE_P(Routes, ServerPoolerLeaseTest,
                         ::testing::Values(Route::Session, Route::Transaction), routeName);

namespace {

// Roles as the docs grant them: a clerk with the phone book's four rights and nothing else, a
// reader with SELECT.
class ServerLeaseRightsTest : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        psql("CREATE ROLE " + clerk + " LOGIN; CREATE ROLE " + reader +
             " LOGIN; GRANT SELECT, INSERT, UPDATE, DELETE ON telefon TO " + clerk +
             "; GRANT SELECT ON telefon TO " + reader);
        ali = open()->insert({"Ali", "", "", ""}).id;
    }
    void TearDown() override
    {
        ServerFixture::TearDown();
        server().psql("postgres", "DROP ROLE IF EXISTS " + clerk + ", " + reader);
    }
    std::unique_ptr<engine::ServerStore> openAs(const std::string& role)
    {
        return engine::ServerStore::open(server().conninfo(database(), role), "telefon");
    }
    std::string sqlAs(const std::string& role, const std::string& sql)
    {
        return server().psql(database(), sql, role);
    }

    std::string clerk = "clerk_" + database(), reader = "reader_" + database();
    std::int64_t ali = 0;
};

} // namespace

TEST_F(ServerLeaseRightsTest, TheBooksRightsAloneLetARoleLockAndAReaderCannotTouchTheLeases)
{
    auto clerks = openAs(clerk);
    clerks->lockRecord(ali);
    EXPECT_TRUE(lockRefused(*open(), ali));
    EXPECT_EQ(sqlAs(reader, "SELECT count(*) FROM telefon_locks"), "0\n") << "a reader sees none";
    sqlAs(reader, "DELETE FROM telefon_locks");
    EXPECT_TRUE(lockRefused(*open(), ali)) << "nor removes any";
    clerks->update(ali, {"Ali", "Kaya", "", ""});
    clerks->unlockRecord(ali);
    EXPECT_EQ(psql("SELECT count(*) FROM telefon_locks"), "0\n");
}

// A table made before the lock table: a writer that does not own it is told what is missing; the
// owner's first writable opening adds it, and from then on the writer locks.
TEST_F(ServerLeaseRightsTest, AnOlderTableGetsItsLockTableWhenItsOwnerOpensIt)
{
    psql("DROP TABLE telefon_locks");
    auto clerks = openAs(clerk);
    EXPECT_EQ(statusOf([&] { clerks->lockRecord(ali); }), engine::Status::AccessDenied);
    open(engine::OpenOptions{.readOnly = true});
    EXPECT_EQ(psql("SELECT to_regclass('telefon_locks') IS NULL"), "t\n")
        << "a read-only opening changes nothing";
    open();
    clerks = openAs(clerk);
    clerks->lockRecord(ali);
    EXPECT_TRUE(lockRefused(*open(), ali));
}
