// A disk that fills up or fails under a post: the engine's error, the change still pending with
// what was typed, the file whole and as before, and the same post going through once the disk
// is back.
#include "EDBEngineError.h"
#include "FailingVfs.h"
#include "TempDir.h"
#include "TestPhoneBook.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/mount.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Rows = std::map<std::string, std::vector<std::string>>;

std::vector<std::string> entry(const std::string& ad, const std::string& tag)
{
    return {ad, "Soyad " + ad + " " + tag, "0212 " + tag, std::string(80, 'x')};
}

// The stored rows by first name, after checking the file through a fresh opening.
Rows storedChecked(const std::filesystem::path& directory)
{
    auto file = engine::TableFile::open(directory, PhoneBook::TableName);
    std::vector<std::string> problems = file->check();
    EXPECT_EQ(problems, std::vector<std::string>{});
    Rows rows;
    for (auto row = file->first(); row; row = file->next(*row))
        rows[row->values[0]] = row->values;
    return rows;
}

// What a user does: a changed entry or a new one, typed and posted.
enum class Change { Edit, Insert };

void startChange(TTable& table, Change change, const std::vector<std::string>& values)
{
    if (change == Change::Edit) {
        ASSERT_TRUE(table.Locate("AD", values[0], 0));
        table.Edit();
    } else {
        table.Insert();
    }
    phonebook::type(table, values);
}

// Posts a pending change that must fail with `expected`; checks what the failure left.
void expectRefusedPost(TTable& table, const std::vector<std::string>& typed,
                       const std::string& expected)
{
    TDataSetState state = table.State();
    try {
        table.Post();
        ADD_FAILURE() << "the post went through";
        return;
    } catch (const EDBEngineError& error) {
        EXPECT_EQ(std::string(error.what()).substr(0, expected.size()), expected);
    }
    EXPECT_EQ(table.State(), state);
    EXPECT_TRUE(table.Modified());
    EXPECT_EQ(phonebook::shown(table), typed) << "the typed values were lost";
}

class StorageFaultTest : public ::testing::Test {
protected:
    void createIn(const std::filesystem::path& directory)
    {
        std::vector<std::vector<std::string>> rows;
        for (const char* name : {"Ali", "Ayşe", "Can", "Deniz", "Elif", "Veli"})
            rows.push_back(entry(name, "0"));
        phonebook::create(directory, rows);
        before = storedChecked(directory);
    }

    Rows before;
};

} // namespace

// Every write and every sync of a post, one after another, is made to fail.
TEST_F(StorageFaultTest, FailingWriteOrSyncAtEachStepOfAPostLosesNothing)
{
    TempDir dir{phonebook::fastScratch()};
    createIn(dir.path());
    FailingVfs vfs;
    struct Case {
        FailingVfs::Call call;
        int resultCode;
        const char* expected;
    } cases[] = {
        {FailingVfs::Call::Write, SQLITE_FULL, "Disk is full."},
        {FailingVfs::Call::Write, SQLITE_IOERR_WRITE, "I/O error."},
        {FailingVfs::Call::Sync, SQLITE_IOERR_FSYNC, "I/O error."},
    };
    TTable table;
    phonebook::open(table, dir.path());
    int faults = 0, version = 0;
    for (const Case& c : cases) {
        for (Change change : {Change::Edit, Change::Insert}) {
            for (int after = 0;; ++after) {
                SCOPED_TRACE(::testing::Message()
                             << c.expected << " at call " << after << " of "
                             << (change == Change::Edit ? "an edit" : "a new entry"));
                ++version;
                std::string name =
                    change == Change::Edit ? "Can" : "Yeni" + std::to_string(version);
                std::vector<std::string> typed = entry(name, std::to_string(version));
                startChange(table, change, typed);
                vfs.arm(c.call, after, c.resultCode);
                try {
                    table.Post();
                } catch (const EDBEngineError& error) {
                    ASSERT_TRUE(vfs.fired()) << error.what();
                }
                vfs.heal();
                if (table.State() == dsBrowse) {
                    // Past the last write or sync of a post: nothing more to break.
                    before[name] = typed;
                    ASSERT_FALSE(vfs.fired());
                    ASSERT_EQ(storedChecked(dir.path()), before);
                    break;
                }
                ++faults;
                vfs.arm(c.call, 0, c.resultCode);
                expectRefusedPost(table, typed, c.expected);
                vfs.heal();
                EXPECT_EQ(storedChecked(dir.path()), before) << "a failed post changed the file";
                table.Post(); // the disk is back
                EXPECT_EQ(table.State(), dsBrowse);
                before[name] = typed;
                EXPECT_EQ(storedChecked(dir.path()), before);
                if (HasFatalFailure())
                    return;
                // A post makes a few dozen writes and syncs; one that is still writing after
                // this many is broken, not merely long.
                ASSERT_LE(after, 200) << "a post that never stops writing";
            }
        }
    }
    RecordProperty("faults_injected", faults);
    std::printf("%d failing writes and syncs injected\n", faults);
}

// In rollback-journal mode a transaction is committed when its journal is removed. Unless that
// removal reaches the directory before Post returns, a power cut can bring the journal back and
// the next opening rolls the returned post back.
TEST_F(StorageFaultTest, PostReturnsOnlyOnceItsCommitIsInTheDirectory)
{
    TempDir dir{phonebook::fastScratch()};
    createIn(dir.path());
    FailingVfs vfs;
    TTable table;
    phonebook::open(table, dir.path());
    for (Change change : {Change::Edit, Change::Insert}) {
        vfs.forgetRemovals();
        startChange(table, change, entry(change == Change::Edit ? "Elif" : "Yeni", "1"));
        table.Post();
        ASSERT_EQ(vfs.removals().size(), 1u);
        EXPECT_EQ(fs::path(vfs.removals()[0].path).filename(), "telefon.db-journal");
        EXPECT_TRUE(vfs.removals()[0].directorySynced) << "a power cut could undo this post";
    }
}

// A real file system that runs out of space, as root may mount one.
class FullDiskTest : public StorageFaultTest {
protected:
    void SetUp() override
    {
        mountPoint = dir / "small";
        std::filesystem::create_directory(mountPoint);
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
            GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
        mounted = true;
        createIn(mountPoint);
    }

    void TearDown() override
    {
        if (mounted)
            ::umount2(mountPoint.c_str(), MNT_DETACH);
    }

    // Fills the file system, then gives back `pages` pages of 4 KiB.
    void fillLeaving(int pages)
    {
        int fd = ::open((mountPoint / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        off_t size = ::lseek(fd, 0, SEEK_END);
        ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, size - pages * 4096)), 0);
        ::close(fd);
    }

    void emptyFiller() { std::filesystem::remove(mountPoint / "filler"); }

    TempDir dir;
    std::filesystem::path mountPoint;
    bool mounted = false;
};

TEST_F(FullDiskTest, PostOnAFullDiskIsRefusedAndGoesThroughOnceThereIsRoom)
{
    TTable table;
    phonebook::open(table, mountPoint);
    int refused = 0, version = 0;
    for (Change change : {Change::Edit, Change::Insert}) {
        for (int pages : {0, 1, 2, 3, 5, 8, 13, 21, 34}) {
            SCOPED_TRACE(::testing::Message() << pages << " pages free");
            ++version;
            std::string name = change == Change::Edit ? "Deniz" : "Yeni" + std::to_string(version);
            std::vector<std::string> typed = entry(name, std::to_string(version));
            fillLeaving(pages);
            startChange(table, change, typed);
            try {
                table.Post();
            } catch (const EDBEngineError& error) {
                EXPECT_EQ(std::string(error.what()).substr(0, 13), "Disk is full.");
                EXPECT_EQ(table.State(), change == Change::Edit ? dsEdit : dsInsert);
                EXPECT_EQ(phonebook::shown(table), typed);
                ++refused;
                emptyFiller();
                EXPECT_EQ(storedChecked(mountPoint), before) << "a failed post changed the file";
                table.Post();
            }
            emptyFiller();
            EXPECT_EQ(table.State(), dsBrowse);
            before[name] = typed;
            EXPECT_EQ(storedChecked(mountPoint), before);
            if (HasFatalFailure())
                return;
        }
    }
    EXPECT_GT(refused, 0) << "the disk never ran full";
    std::printf("%d posts refused on a full disk\n", refused);
}
