// A primary with a synchronous streaming standby, and programs posting to it through a
// connection string that follows a promotion: the primary crashes under them, the standby is
// promoted, and every program finds its way to the new primary by itself, where every post it was
// told was stored is.
#include "EngineError.h"
#include "PhoneBook.h"
#include "ServerStore.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace {

bool waitFor(const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

} // namespace

TEST(ServerFailoverTest, EveryAcknowledgedPostIsOnThePromotedStandby)
{
    TestServer primary(TestServer::Options{TestServer::freeLoopbackPort(), {}});
    TestServer standby(TestServer::Options{TestServer::freeLoopbackPort(), {}, &primary});
    // Set after the standby's copy was taken: the standby, once promoted, waits for none.
    primary.psql("postgres", "ALTER SYSTEM SET synchronous_standby_names = '*'");
    primary.psql("postgres", "SELECT pg_reload_conf()");
    ASSERT_TRUE(waitFor([&] {
        return primary.psql("postgres", "SELECT count(*) FROM pg_stat_replication "
                                        "WHERE sync_state = 'sync'") == "1\n";
    }));
    const std::string database = primary.createDatabase();
    const std::string conninfo = "host=127.0.0.1,127.0.0.1 port=" + std::to_string(primary.port()) +
                                 "," + std::to_string(standby.port()) + " dbname=" + database +
                                 " user=postgres sslmode=disable target_session_attrs=read-write";
    engine::ServerStore::create(conninfo, "telefon", PhoneBook::StoreFields());

    constexpr int kSessions = 4;
    std::mutex mutex;
    std::set<std::string> acknowledged;
    std::atomic<bool> failedOver{false}, stop{false};
    std::atomic<int> backOnTheNewPrimary{0};
    std::vector<std::thread> sessions;
    for (int k = 0; k < kSessions; ++k) {
        sessions.emplace_back([&, k] {
            auto store = engine::ServerStore::open(conninfo, "telefon");
            bool back = false;
            for (int n = 0; !stop; ++n) {
                const std::string name = "s" + std::to_string(k) + "-" + std::to_string(n);
                const bool after = failedOver;
                try {
                    store->insert({name, "", "", ""});
                } catch (const engine::EngineError&) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    continue;
                }
                std::lock_guard lock(mutex);
                acknowledged.insert(name);
                if (after && !back) {
                    back = true;
                    ++backOnTheNewPrimary;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    primary.halt();
    standby.promote();
    failedOver = true;
    const bool allBack = waitFor([&] { return backOnTheNewPrimary == kSessions; });
    stop = true;
    for (std::thread& session : sessions)
        session.join();
    ASSERT_TRUE(allBack) << backOnTheNewPrimary << " of " << kSessions << " sessions came back";

    std::istringstream rows(standby.psql(database, "SELECT ad FROM telefon"));
    std::set<std::string> stored;
    for (std::string line; std::getline(rows, line);)
        stored.insert(line);
    int lost = 0;
    for (const std::string& name : acknowledged)
        lost += stored.contains(name) ? 0 : 1;
    EXPECT_EQ(lost, 0) << "of " << acknowledged.size() << " acknowledged posts";
    EXPECT_GT(acknowledged.size(), static_cast<size_t>(kSessions));
}
