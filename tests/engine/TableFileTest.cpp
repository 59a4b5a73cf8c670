/*
 * Tests the SQLite-backed table through its public calls, from creation and opening to ordering,
 * keys, size limits and read-only use. Each test begins with the empty phone book that the
 * fixture's SetUp has created and gets a handle from open(). Where the file must change from
 * outside, the first handle ends with its scope, the sqlite shell edits the rows, and a second
 * opening has to put things right. Expected failures go through statusOf, which turns a thrown
 * EngineError into a value to compare.
 */
#include "Collation.h"
#include "EngineError.h"
#include "PhoneBook.h"
#include "TableFixture.h"
#include "Unprivileged.h"

#include <fstream>
#include <sys/stat.h>

using engine::EngineError;
using engine::Status;
using engine::TableFile;

namespace {

// Only EngineError is caught: any other exception passes through and fails the test instead of
// being taken for a status.
Status statusOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EngineError& error) {
        return error.status();
    }
    return Status::Ok;
}

// Values stand in field order, so the two empty strings at the end are the phone numbers.
std::vector<std::string> entry(std::string ad, std::string soyad = "")
{
    return {std::move(ad), std::move(soyad), "", ""};
}

} // namespace

using TableFileTest = TableFixture;

TEST_F(TableFileTest, CreateMakesAPrivateFileAndRefusesToOverwrite)
{
    struct stat info;
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // The mask drops the file type bits of st_mode; 0600 leaves reading and writing to the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // SetUp has already made this file, so a second create must throw and leave the table usable,
    // as the opening below shows.
    EXPECT_EQ(
        statusOf([&] { TableFile::create(dir.path(), PhoneBook::TableName, phoneBookFields()); }),
        Status::TableExists);
    auto table = open();
    EXPECT_TRUE(table->isEmpty());
    ASSERT_EQ(table->fields().size(), 4u);
    EXPECT_EQ(table->fields()[1].name, "SOYAD");
    EXPECT_EQ(table->fields()[1].size, 100);
    ASSERT_EQ(table->indexes().size(), 1u);
    EXPECT_EQ(table->indexes()[0].fields, std::vector<std::string>{"AD"});
    EXPECT_TRUE(table->indexes()[0].unique);
    EXPECT_TRUE(table->check().empty());
}

TEST_F(TableFileTest, OpeningBadLocationsGivesTheEngineErrors)
{
    std::ofstream(dir / "garbage.db") << std::string(4096, 'x');
    // SQLite itself accepts a file of zero bytes as an empty database, so refusing it is up to the
    // engine.
    std::ofstream(dir / "empty.db");
    std::filesystem::create_directory(dir / "folder.db");
    // The link points to itself, so resolving it fails with an error other than "not found"; hence
    // AccessDenied below and not TableMissing.
    std::filesystem::create_symlink(dir / "loop.db", dir / "loop.db");
    runSqliteShell(dir / "other.db", "CREATE TABLE other(x); INSERT INTO other VALUES (1);");
    // Familiar column names and a unique AD are not enough to make a database one of the engine's
    // tables.
    runSqliteShell(dir / "plain.db", "CREATE TABLE plain(AD TEXT UNIQUE, SOYAD TEXT);");

    struct Case {
        std::filesystem::path directory;
        const char* name;
        Status expected;
    } cases[] = {
        {dir / "missing", PhoneBook::TableName, Status::DirectoryMissing},
        {dir.path(), "absent.db", Status::TableMissing},
        {dir.path(), "garbage.db", Status::NotATable},
        {dir.path(), "empty.db", Status::NotATable},
        {dir.path(), "folder.db", Status::NotATable},
        {dir.path(), "loop.db", Status::AccessDenied},
        {dir.path(), "other.db", Status::NotATable},
        {dir.path(), "plain.db", Status::NotATable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusOf([&] { TableFile::open(c.directory, c.name); }), c.expected) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.db")) << "opening never creates a table";
}

TEST_F(TableFileTest, ReadsInTurkishOrderAndStepsBothWays)
{
    auto table = open();
    // Inserted out of order, so that the expected list can come only from the collation: ç follows
    // c, ı comes before i, and "ali" precedes "Ali" when nothing but case differs.
    for (const char* name : {"Şule", "ali", "Zeynep", "Ali", "Çağrı", "Cem", "ılgaz", "İsmail"})
        table->insert(entry(name));
    std::vector<std::string> expected = {"ali",   "Ali",    "Cem",  "Çağrı",
                                         "ılgaz", "İsmail", "Şule", "Zeynep"};
    EXPECT_EQ(firstNames(*table), expected);

    std::vector<std::string> backwards;
    // Each step starts from the row just returned, so prior() must be the exact reverse of next(),
    // with no row skipped or repeated.
    for (auto row = table->last(); row; row = table->prior(*row))
        backwards.push_back(row->values[0]);
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, expected);
}

TEST_F(TableFileTest, KeyIsUniqueForIdenticalTextAfterNormalisation)
{
    auto table = open();
    table->insert(entry("Ayşe", "Kaya"));
    // The key is AD alone, so a different surname does not make the entry a new one.
    EXPECT_EQ(statusOf([&] { table->insert(entry("Ayşe", "Demir")); }), Status::KeyViolation);
    // The same name typed with a combining cedilla is the same name.
    EXPECT_EQ(statusOf([&] {
                  // The literal is split because "e" is a hexadecimal digit: written together,
                  // \xA7e would be read as one escape.
                  table->insert(entry("Ays\xCC\xA7"
                                      "e"));
              }),
              Status::KeyViolation);
    // Case counts in the key although searches can ignore it, so this is a second entry and the
    // count becomes 2.
    EXPECT_EQ(statusOf([&] { table->insert(entry("AYŞE")); }), Status::Ok);
    EXPECT_EQ(table->count(), 2);
}

TEST_F(TableFileTest, ValuesAreCutToTheFieldSize)
{
    auto table = open();
    std::string longName;
    // "ş" takes two bytes in UTF-8, so the 150 letters are 300 bytes; the limit of 100 counts
    // characters and keeps 200 bytes.
    for (int i = 0; i < 150; ++i)
        longName += "ş";
    engine::Row row = table->insert(entry(longName, std::string(1000, 'x')));
    EXPECT_EQ(engine::Collation::charCount(row.values[0]), 100u);
    auto stored = table->byId(row.id);
    ASSERT_TRUE(stored);
    // insert() returns the values as stored, already cut, so a caller need not read the row again.
    EXPECT_EQ(stored->values, row.values);
    EXPECT_EQ(stored->values[1].size(), 100u);
}

TEST_F(TableFileTest, UpdateMovesTheRecordAndReportsAVanishedRow)
{
    auto table = open();
    engine::Row a = table->insert(entry("Ahmet"));
    table->insert(entry("Mehmet"));
    // A new first name means a new key: the row goes from first to last, and the returned row
    // carries the new position, so next() finds nothing after it.
    engine::Row moved = table->update(a.id, entry("Zafer"));
    EXPECT_EQ(firstNames(*table), (std::vector<std::string>{"Mehmet", "Zafer"}));
    EXPECT_FALSE(table->next(moved));
    table->remove(a.id);
    table->remove(a.id); // already gone: no error
    // Unlike remove(), update() must report a row that is gone, or the caller's edit would be lost
    // silently.
    EXPECT_EQ(statusOf([&] { table->update(a.id, entry("Yusuf")); }), Status::RecordDeleted);
}

TEST_F(TableFileTest, RowsWrittenByAnotherToolTakeTheirPlaceAtTheNextOpening)
{
    {
        auto table = open();
        for (const char* name : {"Ali", "Emre", "Zehra"})
            table->insert(entry(name));
    }
    // None of these statements supplies a proper key: Çiğdem is given none, Yasin gets a single
    // zero byte that would sort before the others, and Ümran's name changes with no mention of
    // _key.
    runSqliteShell(file(), "INSERT INTO telefon (AD, SOYAD) VALUES ('Çiğdem', 'Aksoy');"
                           "INSERT INTO telefon (AD, _key) VALUES ('Yasin', x'00');"
                           "UPDATE telefon SET AD = 'Ümran' WHERE AD = 'Ali';");
    auto table = open();
    EXPECT_EQ(firstNames(*table),
              (std::vector<std::string>{"Çiğdem", "Emre", "Ümran", "Yasin", "Zehra"}));
    // "aks" finds "Aksoy", so the search by surname also covers a row the engine did not write.
    auto found = table->locate(1, "aks", {true, true});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->values[0], "Çiğdem");
    EXPECT_TRUE(table->check().empty());
    EXPECT_EQ(runSqliteShell(file(), "PRAGMA integrity_check;"), "ok\n");
}

TEST_F(TableFileTest, ACollatorChangeRebuildsEveryKey)
{
    {
        auto table = open();
        for (const char* name : {"Can", "Çağla", "Deniz"})
            table->insert(entry(name));
    }
    // Scramble the keys as a different collator would have made them.
    runSqliteShell(file(), "UPDATE telefon SET _key = randomblob(8);"
                           "UPDATE pelinta_meta SET value = 'icu-old' WHERE name = 'collator';");
    // The recorded collator differs from the running one, so opening must make the keys again from
    // the names; the random bytes would otherwise decide the order.
    auto table = open();
    EXPECT_EQ(firstNames(*table), (std::vector<std::string>{"Can", "Çağla", "Deniz"}));
    EXPECT_EQ(table->collatorVersion(), engine::Collation::instance().version());
}

TEST_F(TableFileTest, ReadOnlyFileOrDirectoryOpensReadOnly)
{
    {
        auto table = open();
        table->insert(entry("Ali"));
    }
    makeReachableByOthers(dir.path());
    // SQLite puts its journal beside the database, so a directory that cannot be written rules out
    // changes even when the file's own mode is 0666.
    struct Case {
        std::filesystem::perms directory;
        std::filesystem::perms file;
    } cases[] = {
        {std::filesystem::perms(0755), std::filesystem::perms(0644)}, // file not writable
        {std::filesystem::perms(0555), std::filesystem::perms(0666)}, // directory not writable
    };
    for (const Case& c : cases) {
        std::filesystem::permissions(file(), c.file);
        std::filesystem::permissions(dir.path(), c.directory);
        // Permission bits do not hold back root, so the checks run as an unprivileged user; the
        // returned text names the first failure, and empty text means success.
        std::string failure = runAsUnprivileged([&]() -> std::string {
            auto table = TableFile::open(dir.path(), PhoneBook::TableName);
            if (!table->isReadOnly())
                return "opened for writing";
            if (!table->first() || table->first()->values[0] != "Ali")
                return "cannot read";
            if (statusOf([&] { table->insert(entry("Veli")); }) != Status::ReadOnly)
                return "insert was not refused";
            return {};
        });
        EXPECT_EQ(failure, "");
        // Gives the directory its write bit back, without which an ordinary owner could not delete
        // the file in it.
        std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    }
}
