/*
 * Checks that a record locked through one opening of the table is refused to another, whether that
 * is in another process or in the same one, and that the lock ends with its holder. One test kills
 * a forked holder, the other closes the store that has the lock.
 */
#include "LockHolder.h"
#include "PhoneBook.h"
#include "TableFixture.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using RecordLockTest = TableFixture;

TEST_F(RecordLockTest, AnotherProcessLockIsSeenAndDiesWithItsHolder)
{
    std::int64_t ali, veli;
    {
        // Closed again before the fork, so the child inherits no open table.
        auto table = open();
        ali = table->insert({"Ali", "", "", ""}).id;
        veli = table->insert({"Veli", "", "", ""}).id;
    }
    pid_t holder = startLockHolder([this] { return open(); }, ali);
    ASSERT_GT(holder, 0);
    auto table = open();
    EXPECT_TRUE(lockRefused(*table, ali));
    EXPECT_FALSE(lockRefused(*table, veli)) << "locks are per record";

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_FALSE(lockRefused(*table, ali)) << "the kernel drops a dead holder's lock";
}

TEST_F(RecordLockTest, TwoOpeningsInOneProcessConflictAndClosingReleases)
{
    auto first = open();
    std::int64_t id = first->insert({"Ali", "", "", ""}).id;
    auto second = open();
    first->lockRecord(id);
    first->lockRecord(id); // taking a held lock again is fine
    EXPECT_TRUE(lockRefused(*second, id));
    // Destroys the store without unlocking first; closing alone must free the record, even though
    // it was locked twice.
    first.reset();
    EXPECT_FALSE(lockRefused(*second, id));
}
