#include "EngineError.h"
#include "PhoneBook.h"
#include "TableFixture.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using engine::EngineError;
using engine::Status;

namespace {

// A second process that opens the table, locks record `id`, says so through a pipe and then
// waits to be killed.
pid_t startLockHolder(const std::filesystem::path& directory, std::int64_t id)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        auto table = engine::TableFile::open(directory, PhoneBook::TableName);
        table->lockRecord(id);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1)
        pid = -1;
    ::close(ready[0]);
    return pid;
}

bool lockRefused(engine::TableFile& table, std::int64_t id)
{
    try {
        table.lockRecord(id);
    } catch (const EngineError& error) {
        return error.status() == Status::RecordLocked;
    }
    table.unlockRecord(id);
    return false;
}

} // namespace

using RecordLockTest = TableFixture;

TEST_F(RecordLockTest, AnotherProcessLockIsSeenAndDiesWithItsHolder)
{
    std::int64_t ali, veli;
    {
        auto table = open();
        ali = table->insert({"Ali", "", "", ""}).id;
        veli = table->insert({"Veli", "", "", ""}).id;
    }
    pid_t holder = startLockHolder(dir.path(), ali);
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
    first.reset();
    EXPECT_FALSE(lockRefused(*second, id));
}
