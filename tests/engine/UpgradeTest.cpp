// Files of the first release (format 1) are read as they are, and brought to the lean format at
// their first writable opening, with the same entries in the same order.
#include "TableFixture.h"

#include "Store.h"

namespace {

namespace fs = std::filesystem;

// Repeats the fixture's walk because a plain TEST does not derive from TableFixture and cannot
// reach its protected members.
std::vector<std::string> namesInOrder(engine::Store& table)
{
    std::vector<std::string> names;
    for (auto row = table.first(); row; row = table.next(*row))
        names.push_back(row->values[0]);
    return names;
}

// "(none)" lets a failed search show up as an ordinary mismatch instead of reading an empty
// result.
std::string firstNameFound(engine::Store& table, int field, const std::string& prefix)
{
    auto row = table.locate(field, prefix, {true, true});
    return row ? row->values[0] : "(none)";
}

} // namespace

TEST(UpgradeTest, AnOlderFileIsReadAsItIsThenBroughtUpToDateWhenWritable)
{
    TempDir dir;
    fs::path file = dir / PhoneBook::TableName;
    // Works on a copy, since the writable opening below changes the file.
    fs::copy_file(fs::path(PELINTA_FUZZ_CORPUS) / "twelve-entries.db", file);
    const std::string userColumns = "SELECT _id, AD, SOYAD, TELEFON1, TELEFON2 FROM telefon "
                                    "ORDER BY _id;";
    // Ordered by _id and without the key column, so the dump depends only on what the user
    // entered.
    std::string before = runSqliteShell(file, userColumns);

    std::vector<std::string> names;
    {
        // The read-only handle must list and search format 1 directly, and is closed before the
        // format is checked to be still 1.
        auto table = engine::TableFile::open(dir.path(), PhoneBook::TableName, {.readOnly = true});
        names = namesInOrder(*table);
        EXPECT_EQ(names.size(), 12u);
        // In Turkish folding "I" becomes "ı", so "IRM" matches "Irmak".
        EXPECT_EQ(firstNameFound(*table, 0, "IRM"), "Irmak Ş.");
        EXPECT_EQ(firstNameFound(*table, 0, "ha"), "Hasan");
    }
    EXPECT_EQ(runSqliteShell(file, "SELECT value FROM pelinta_meta WHERE name = 'format';"), "1\n");

    // Opening without readOnly is what triggers the upgrade; no separate call is made.
    auto table = engine::TableFile::open(dir.path(), PhoneBook::TableName);
    EXPECT_EQ(namesInOrder(*table), names);
    EXPECT_EQ(firstNameFound(*table, 0, "IRM"), "Irmak Ş.");
    EXPECT_TRUE(table->check().empty());
    EXPECT_EQ(runSqliteShell(file, "SELECT value FROM pelinta_meta WHERE name = 'format';"
                                   "SELECT count(*) FROM sqlite_schema WHERE name LIKE '%_p_';"
                                   "PRAGMA integrity_check;"),
              "2\n0\nok\n");
    EXPECT_EQ(runSqliteShell(file, userColumns), before) << "the entries themselves are untouched";
}
