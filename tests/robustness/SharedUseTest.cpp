// Several programs on one phone book at once, through the data layer. Each process counts what it
// did in shared memory; the table at the end must account for every successful post exactly once.
#include "ChildProcess.h"
#include "EDBEngineError.h"
#include "Status.h"
#include "TempDir.h"
#include "TestPhoneBook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>

namespace {

constexpr int kProcesses = 4;
constexpr int kCounterRows = 12; // k00..k11: never deleted, edited by everyone
constexpr int kRaceNames = 6;    // r0..r5: every process tries to add each once
// One slot for each counter row and 8000 for each process: 12 + 4 * 8000 = 32012.
constexpr int kMaxSlots = kCounterRows + kProcesses * 8000;
constexpr double kDefaultSeconds = 1.5;
const char* const kLockedText = "Record locked by another user.";

// A worker writes only to its own report, and the parent adds the reports up once the children
// have ended. A count is raised only after the operation it stands for has succeeded, because the
// final sums are compared exactly with the table.
struct ProcessReport {
    std::atomic<int> posts;       // successful posts; each adds exactly 1 to some counter
    std::atomic<int> inserted;    // new entries stored
    std::atomic<int> deleted;     // entries removed
    std::atomic<long> deletedSum; // counters of the removed entries, read under their lock
    std::atomic<int> lockRefusals;
    std::atomic<int> keyRefusals;
    std::atomic<int> refreshChecks;
    std::atomic<int> operations;
    char failure[512];
};

// Lives in memory shared across fork, so it holds plain atomics and character arrays and nothing
// that points into one process's heap.
struct Shared {
    std::atomic<int> holder[kMaxSlots]; // the process editing each record (see recordSlot), or 0
    std::atomic<int> published[kCounterRows]; // the newest posted counter of each k row
    std::atomic<int> raceWins[kRaceNames];
    ProcessReport process[kProcesses];
};

std::string counterName(int k)
{
    char name[8];
    std::snprintf(name, sizeof name, "k%02d", k);
    return name;
}

// Returns 7 for "k07", and -1 for names such as "r0" or "n1-12" that are not counter rows.
int counterSlot(const std::string& ad)
{
    if (ad.size() != 3 || ad[0] != 'k')
        return -1;
    return std::atoi(ad.c_str() + 1);
}

double sharedSeconds()
{
    const char* value = std::getenv("PELINTA_SHARED_SECONDS");
    return value ? std::atof(value) : kDefaultSeconds;
}

// One process's random user of the table. run() picks operations until its time is up, and each
// operation checks its own outcome at once. A violated expectation throws, which ends the child
// with a failure. Edits and deletions pass through startEdit() and endEdit(), which mirror the
// record lock in shared memory so that two holders of one record are noticed.
class Worker {
public:
    // m_me runs from 1, because 0 in a holder slot means that nobody edits the record. The seed
    // depends on the index alone, so each process draws its own repeatable sequence, though timing
    // still changes how the processes interleave.
    Worker(Shared& shared, int index, const std::filesystem::path& directory)
        : m_shared(shared), m_report(shared.process[index]), m_me(index + 1),
          m_random(static_cast<unsigned>(index * 7919 + 1)), m_directory(directory)
    {
    }

    void run(double seconds)
    {
        phonebook::open(m_table, m_directory);
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The clock is looked at only between operations, so an operation that has begun is always
        // finished and counted.
        while (std::chrono::steady_clock::now() < end) {
            // Three of the eight values edit a counter, which makes collisions on the same rows
            // the commonest event.
            switch (m_random() % 8) {
            case 0:
                move();
                break;
            case 1:
            case 2:
            case 3:
                editCounter();
                break;
            case 4:
                insertEntry();
                break;
            case 5:
                deleteEntry();
                break;
            case 6:
                refresh();
                break;
            case 7:
                raceForName();
                break;
            }
            m_report.operations++;
        }
        m_table.Close();
    }

private:
    [[noreturn]] void fail(const std::string& what)
    {
        throw std::runtime_error("process " + std::to_string(m_me) + ": " + what);
    }

    void expectState(TDataSetState state, const char* after)
    {
        if (m_table.State() != state)
            fail(std::string("wrong state after ") + after);
    }

    void move()
    {
        switch (m_random() % 5) {
        case 0:
            m_table.First();
            break;
        case 1:
            m_table.Last();
            break;
        case 2:
            m_table.Prior();
            break;
        default:
            m_table.Next();
            break;
        }
    }

    // A third of the draws go to k00 to k02 alone. Each of these is chosen with probability 1/9 +
    // 1/18 = 1/6, each other row with 1/18.
    void goToCounter()
    {
        // A few rows are everybody's favourites, so edits collide.
        int k = static_cast<int>(m_random() % 3 == 0 ? m_random() % 3 : m_random() % kCounterRows);
        if (!m_table.Locate("AD", counterName(k), 0))
            fail("lost " + counterName(k));
    }

    // Edit under the record lock; false when another process holds it (or removed the record).
    bool startEdit()
    {
        // A lock held elsewhere and a record deleted since Locate are normal results here; any
        // other engine error is passed on and fails the run.
        try {
            m_table.Edit();
        } catch (const EDBEngineError& error) {
            expectState(dsBrowse, "a refused Edit");
            if (error.ErrorCode() == static_cast<std::uint16_t>(engine::Status::RecordLocked)) {
                // Tests only the beginning, so the message may carry more text after it.
                if (std::string(error.what()).rfind(kLockedText, 0) != 0)
                    fail(std::string("locked error reads: ") + error.what());
                m_report.lockRefusals++;
                return false;
            }
            if (error.ErrorCode() == static_cast<std::uint16_t>(engine::Status::RecordDeleted))
                return false;
            throw;
        }
        expectState(dsEdit, "Edit");
        int slot = recordSlot();
        int nobody = 0;
        // Succeeds only if the slot holds 0. Otherwise the exchange puts the present holder's
        // number into nobody, which the message then names.
        if (!m_shared.holder[slot].compare_exchange_strong(nobody, m_me))
            fail(m_table.FieldByName("AD").AsString() + " edited by processes " +
                 std::to_string(m_me) + " and " + std::to_string(nobody) + " at once");
        m_editing = slot;
        return true;
    }

    // Cleared while the lock is still held, so the next holder always finds the slot free.
    void endEdit()
    {
        m_shared.holder[m_editing] = 0;
        m_editing = 0;
    }

    // Names never change during the run and are never reused, so they identify records here.
    int recordSlot()
    {
        // The second entry of process 2, "n2-1", gets slot 12 + 1 * 8000 + 1 = 8013. A sequence of
        // 8000 would run into the next process's slots, so it is refused.
        std::string ad = m_table.FieldByName("AD").AsString();
        int slot = counterSlot(ad);
        if (slot >= 0)
            return slot;
        int process = 0, sequence = 0;
        if (std::sscanf(ad.c_str(), "n%d-%d", &process, &sequence) != 2 || sequence >= 8000)
            fail("unexpected entry " + ad);
        return kCounterRows + (process - 1) * 8000 + sequence;
    }

    int counter() { return std::atoi(m_table.FieldByName("TELEFON1").AsString().c_str()); }

    // Raises one counter by exactly 1 for each counted post. The old value is read after
    // startEdit() has the lock; read earlier, it could miss another process's post, and the final
    // sum would come out too small.
    void editCounter()
    {
        goToCounter();
        if (!startEdit())
            return;
        std::string ad = m_table.FieldByName("AD").AsString();
        int value = counter() + 1;
        // Holding the lock for up to 2 ms gives other processes time to run into it.
        std::this_thread::sleep_for(std::chrono::microseconds(m_random() % 2000));
        // One edit in five is abandoned. It adds nothing to posts, so a cancelled change that
        // reached the table would break the final sum.
        if (m_random() % 5 == 0) {
            endEdit();
            m_table.Cancel();
            expectState(dsBrowse, "Cancel");
            return;
        }
        m_table.FieldByName("TELEFON1").SetAsString(std::to_string(value));
        m_table.FieldByName("TELEFON2").SetAsString("p" + std::to_string(m_me));
        endEdit();
        m_table.Post();
        m_report.posts++;
        int slot = counterSlot(ad);
        if (slot >= 0) {
            // Published values only rise. If we post 5 and another process then posts and
            // publishes 6 before we get here, seen is 6 and the loop leaves it. A failed exchange
            // reloads seen, so the comparison is made afresh.
            int seen = m_shared.published[slot];
            while (seen < value && !m_shared.published[slot].compare_exchange_weak(seen, value)) {
            }
        }
    }

    void insertEntry()
    {
        m_table.Insert();
        if (m_random() % 4 == 0) {
            // A key another entry has: refused, and the typed values stay for correction.
            std::vector<std::string> typed = {
                counterName(static_cast<int>(m_random() % kCounterRows)), "dup", "1",
                "p" + std::to_string(m_me)};
            phonebook::type(m_table, typed);
            try {
                m_table.Post();
                // Throws std::runtime_error, which the handler below does not catch, so a stored
                // duplicate ends the run.
                fail("a second " + typed[0] + " was stored");
            } catch (const EDBEngineError& error) {
                if (error.ErrorCode() != static_cast<std::uint16_t>(engine::Status::KeyViolation))
                    throw;
            }
            expectState(dsInsert, "a refused Post");
            if (phonebook::shown(m_table) != typed)
                fail("a refused Post lost the typed values");
            m_report.keyRefusals++;
            m_table.Cancel();
            return;
        }
        // The process number and a sequence that only grows make the name unique. The entry starts
        // with counter 1, so its single post adds 1 to the sum like any edit.
        std::string ad = "n" + std::to_string(m_me) + "-" + std::to_string(m_sequence++);
        phonebook::type(m_table, {ad, "new", "1", "p" + std::to_string(m_me)});
        m_table.Post();
        m_report.posts++;
        m_report.inserted++;
    }

    void deleteEntry()
    {
        // Only entries added during the run go; they are found by their name's first letter.
        if (!m_table.Locate("AD", "n", loPartialKey))
            return;
        if (!startEdit())
            return;
        // Read while the lock is held, so it is the value that vanishes with the record. Adding it
        // to deletedSum keeps the posts it stood for in the final account.
        int value = counter();
        endEdit();
        m_table.Delete();
        expectState(dsBrowse, "Delete");
        m_report.deleted++;
        m_report.deletedSum += value;
    }

    void refresh()
    {
        goToCounter();
        int slot = counterSlot(m_table.FieldByName("AD").AsString());
        // Must be read before Refresh. A value is published only after its Post returned, so the
        // refreshed row has to show at least this much; posts that land in between can only make
        // it larger.
        int published = m_shared.published[slot];
        m_table.Refresh();
        if (m_table.FieldByName("AD").AsString() != counterName(slot))
            fail("Refresh moved off " + counterName(slot));
        if (counter() < published)
            fail("Refresh shows " + std::to_string(counter()) + " for " + counterName(slot) +
                 ", another process had posted " + std::to_string(published));
        m_report.refreshChecks++;
    }

    void raceForName()
    {
        int k = static_cast<int>(m_random() % kRaceNames);
        // Bit k records that this process has tried name k; for k = 2 the mask is 4. The bit is
        // set before the attempt, so a refused name is not tried again.
        if (m_triedRace & (1 << k))
            return;
        m_triedRace |= 1 << k;
        m_table.Insert();
        phonebook::type(m_table,
                        {"r" + std::to_string(k), "race", "1", "p" + std::to_string(m_me)});
        try {
            m_table.Post();
        } catch (const EDBEngineError& error) {
            if (error.ErrorCode() != static_cast<std::uint16_t>(engine::Status::KeyViolation))
                throw;
            expectState(dsInsert, "a refused Post");
            m_table.Cancel();
            return;
        }
        // Counted only after Post returned. These entries are never deleted, so the parent can
        // compare the wins directly with the names in the table.
        m_shared.raceWins[k]++;
        m_report.posts++;
        m_report.inserted++;
    }

    Shared& m_shared;
    ProcessReport& m_report;
    int m_me;
    std::mt19937 m_random;
    std::filesystem::path m_directory;
    TTable m_table;
    int m_editing = 0;
    int m_sequence = 0;
    int m_triedRace = 0;
};

class SharedUseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A shared anonymous mapping made before the forks is the same memory in parent and
        // children; ordinary memory would be copied, and the counts would be lost with each child.
        void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        // The parentheses zero the whole structure, so every slot starts free, every count at 0
        // and every failure text empty.
        shared = new (memory) Shared();
        std::vector<std::vector<std::string>> rows;
        // Counters start at 0, so the sum over the table equals the number of posts from the
        // beginning.
        for (int k = 0; k < kCounterRows; ++k)
            rows.push_back({counterName(k), "counter", "0", ""});
        phonebook::create(dir.path(), rows);
    }

    void TearDown() override
    {
        shared->~Shared();
        ::munmap(shared, sizeof(Shared));
    }

    TempDir dir{phonebook::fastScratch()};
    Shared* shared = nullptr;
};

} // namespace

TEST_F(SharedUseTest, ProcessesEditingAtRandomLoseAndDoubleNothing)
{
    double seconds = sharedSeconds();
    std::vector<ChildProcess> children;
    for (int i = 0; i < kProcesses; ++i) {
        // Growing the vector moves the earlier objects; the emptied ones hold no process, so
        // destroying them kills nobody.
        children.push_back(ChildProcess::start([&, i](int reportFd) {
            try {
                Worker(*shared, i, dir.path()).run(seconds);
            } catch (const std::exception& error) {
                // Cut to fit the array, with its terminating zero. The rethrow lets ChildProcess
                // add its "X" line and exit with 1, which the parent checks.
                std::snprintf(shared->process[i].failure, sizeof shared->process[i].failure, "%s",
                              error.what());
                writeAll(reportFd, "failed\n");
                throw;
            }
        }));
    }
    for (ChildProcess& child : children) {
        // Read to the end first, since wait() closes the pipe. All children are already running,
        // so taking them in turn does not serialise their work.
        std::string said = child.readAll();
        int status = child.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    }
    long posts = 0, deletedSum = 0, inserted = 0, deleted = 0, refusals = 0, operations = 0,
         refreshes = 0;
    for (const ProcessReport& report : shared->process) {
        EXPECT_STREQ(report.failure, "");
        posts += report.posts;
        deletedSum += report.deletedSum;
        inserted += report.inserted;
        deleted += report.deleted;
        refusals += report.lockRefusals;
        operations += report.operations;
        refreshes += report.refreshChecks;
    }

    auto file = engine::TableFile::open(dir.path(), PhoneBook::TableName);
    EXPECT_EQ(file->check(), std::vector<std::string>{});
    long sum = 0, rows = 0;
    std::map<std::string, int> names;
    for (auto row = file->first(); row; row = file->next(*row)) {
        sum += std::atol(row->values[2].c_str());
        ++rows;
        names[row->values[0]]++;
    }
    // For example, 5 edits, 2 new entries and the deletion of one of them give 7 posts: 6 remain
    // in the table and 1 is in deletedSum. A lost update makes the left side smaller, a doubled
    // one larger.
    EXPECT_EQ(sum + deletedSum, posts) << "every post counted once, none lost";
    EXPECT_EQ(rows, kCounterRows + inserted - deleted);
    for (const auto& [name, count] : names)
        EXPECT_EQ(count, 1) << name;
    for (int k = 0; k < kCounterRows; ++k)
        EXPECT_TRUE(names.contains(counterName(k))) << counterName(k);
    for (int k = 0; k < kRaceNames; ++k) {
        std::string name = "r" + std::to_string(k);
        // Two winners of one name give 2 and fail here, as does a win whose entry is missing.
        EXPECT_EQ(shared->raceWins[k].load(), names.contains(name) ? 1 : 0) << name;
    }
    RecordProperty("processes", kProcesses);
    RecordProperty("operations", static_cast<int>(operations));
    RecordProperty("posts", static_cast<int>(posts));
    RecordProperty("lock_refusals", static_cast<int>(refusals));
    std::printf("%d processes for %.1f s: %ld operations, %ld posts, %ld inserted, %ld deleted, "
                "%ld edits refused by a lock, %ld refresh checks\n",
                kProcesses, seconds, operations, posts, inserted, deleted, refusals, refreshes);
}

TEST_F(SharedUseTest, LockOfAKilledEditorGoesWithItAndItsChangeIsDropped)
{
    ChildProcess holder = ChildProcess::start([&](int reportFd) {
        TTable table;
        phonebook::open(table, dir.path());
        table.Locate("AD", "k03", 0);
        table.Edit();
        table.FieldByName("TELEFON1").SetAsString("999");
        // Sent only after Edit has returned, so the parent's attempts below are sure to meet the
        // lock.
        writeAll(reportFd, "editing\n");
        // Keeps the edit open and unposted until the parent kills the process.
        for (;;)
            ::pause();
    });
    ASSERT_EQ(holder.readLine(), "editing");

    // Opened after the fork, so the child has no copy of this table's open files.
    TTable table;
    phonebook::open(table, dir.path());
    ASSERT_TRUE(table.Locate("AD", "k03", 0));
    // Both ways of changing the record must be refused, and each refusal must leave the table
    // browsing on k03 for the next attempt.
    for (auto change : {&TTable::Edit, &TTable::Delete}) {
        try {
            (table.*change)();
            ADD_FAILURE() << "a record another process edits was changed";
        } catch (const EDBEngineError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, std::strlen(kLockedText)), kLockedText);
            EXPECT_EQ(error.ErrorCode(), static_cast<std::uint16_t>(engine::Status::RecordLocked));
        }
        EXPECT_EQ(table.State(), dsBrowse);
        EXPECT_EQ(table.FieldByName("AD").AsString(), "k03");
    }

    holder.kill(SIGKILL);
    // Returns only once the process has ended, so the Edit below does not race with its death.
    holder.wait();
    table.Edit(); // at once: no waiting for a stale lock to expire
    EXPECT_EQ(table.State(), dsEdit);
    // The 999 was set but never posted, so the row still shows the 0 it was created with.
    EXPECT_EQ(table.FieldByName("TELEFON1").AsString(), "0") << "the killed editor never posted";
    table.Cancel();
}
