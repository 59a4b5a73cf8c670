// Record locks on the server, between processes: held in the server, seen by every other
// program, and gone the moment the holder ends, dies or loses its connection.
#include "LockHolder.h"
#include "ServerFixture.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Other tests run on the same server at the same time: only this test's database is looked at.
const std::string kThisDatabase =
    "(SELECT oid FROM pg_database WHERE datname = current_database())";

// The server learns of a vanished client when its socket closes; that takes a moment, not more.
bool freedWithinSeconds(engine::Store& table, std::int64_t id)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (lockRefused(table, id)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class ServerRecordLockTest : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        auto table = open();
        ali = table->insert({"Ali", "", "", ""}).id;
        veli = table->insert({"Veli", "", "", ""}).id;
    }

    std::int64_t ali = 0, veli = 0;
};

} // namespace

TEST_F(ServerRecordLockTest, LocksOfOtherProcessesAreSeenAndDieWithTheirHolders)
{
    pid_t aliHolder = startLockHolder([this] { return open(); }, ali);
    pid_t veliHolder = startLockHolder([this] { return open(); }, veli);
    ASSERT_GT(aliHolder, 0);
    ASSERT_GT(veliHolder, 0);
    auto table = open();
    EXPECT_TRUE(lockRefused(*table, ali));
    EXPECT_TRUE(lockRefused(*table, veli));

    ::kill(aliHolder, SIGKILL);
    ::waitpid(aliHolder, nullptr, 0);
    EXPECT_TRUE(freedWithinSeconds(*table, ali)) << "a killed holder's lock goes with it";
    EXPECT_TRUE(lockRefused(*table, veli)) << "locks are per record";

    // The holder lives on, but its connection is cut by the server's administrator.
    psql("SELECT pg_terminate_backend(pid) FROM pg_locks WHERE locktype = 'advisory' "
         "AND database = " +
         kThisDatabase + " AND pid <> pg_backend_pid()");
    EXPECT_TRUE(freedWithinSeconds(*table, veli)) << "a lost connection's lock goes with it";
    ::kill(veliHolder, SIGKILL);
    ::waitpid(veliHolder, nullptr, 0);
}

TEST_F(ServerRecordLockTest, TwoOpeningsConflictAndClosingOrUnlockingReleases)
{
    auto first = open();
    auto second = open();
    first->lockRecord(ali);
    first->lockRecord(ali); // taking a held lock again is fine, and needs one unlock only
    EXPECT_TRUE(lockRefused(*second, ali));
    first->unlockRecord(ali);
    EXPECT_FALSE(lockRefused(*second, ali));

    first->lockRecord(veli);
    first.reset();
    EXPECT_FALSE(lockRefused(*second, veli));
    EXPECT_EQ(psql("SELECT count(*) FROM telefon_locks"), "0\n") << "no lease is left behind";
}

// Over TCP the program proves its session its own by the connection's two ends: a killed
// holder's lock goes with its session there too.
TEST(ServerRecordLockOverTcpTest, AKilledHoldersLockGoesWithItsSession)
{
    TestServer overTcp(TestServer::Options{TestServer::freeLoopbackPort(), {}});
    const std::string database = overTcp.createDatabase();
    const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(overTcp.port()) +
                                 " dbname=" + database + " user=postgres sslmode=disable";
    engine::ServerStore::create(conninfo, "telefon", PhoneBook::StoreFields());
    auto open = [&] { return engine::ServerStore::open(conninfo, "telefon"); };
    auto table = open();
    const std::int64_t ali = table->insert({"Ali", "", "", ""}).id;
    pid_t holder = startLockHolder(open, ali);
    ASSERT_GT(holder, 0);
    EXPECT_TRUE(lockRefused(*table, ali));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(freedWithinSeconds(*table, ali));
}
