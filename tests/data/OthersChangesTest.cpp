// Another program (the stock sqlite3 shell or psql, a process of its own) changes the phone book
// while the table is open, or before a read-only opening: its entries take their Turkish place,
// and after Refresh every step, jump and search sees the table as it is now.
#include "DataFixture.h"

namespace {

namespace fs = std::filesystem;

// Every first name from the current record forwards (Next) or backwards (Prior) until the flag.
std::vector<std::string> walk(TTable& table, bool forward)
{
    std::vector<std::string> names{table.FieldByName("AD").AsString()};
    for (;;) {
        forward ? table.Next() : table.Prior();
        if (forward ? table.Eof() : table.Bof())
            return names;
        names.push_back(table.FieldByName("AD").AsString());
    }
}

// Inserts and renames with plain SQL, as any other program would.
const char* const kOthersChanges = "DELETE FROM telefon WHERE AD = 'Deniz';"
                                   "UPDATE telefon SET TELEFON1 = 'yeni' WHERE AD = 'Emre';"
                                   "INSERT INTO telefon (AD, SOYAD) VALUES ('Can', 'Öztürk'), "
                                   "('Çiğdem', 'Işık');"
                                   "UPDATE telefon SET AD = 'Ayşe' WHERE AD = 'Fatma';";

const std::vector<std::string> kAfterChanges = {"Ali", "Ayşe",   "Burak", "Can",
                                                "Cem", "Çiğdem", "Emre"};

// Rows of the file whose order keys the engine has not derived yet.
std::string staleRows(const fs::path& file)
{
    return runSqliteShell(file, "SELECT count(*) FROM telefon WHERE _key IS NULL;");
}

} // namespace

using OthersChangesTest = StoresFixture;

TEST_P(OthersChangesTest, AfterRefreshEveryMoveSeesTheTableAsItIsNow)
{
    openWith({"Ali", "Burak", "Cem", "Deniz", "Emre", "Fatma"});
    // Steps in both directions read rows ahead: Deniz, Emre and Fatma are among them.
    Table1.Next();
    Table1.Next();
    Table1.Prior();
    Table1.Next();
    ASSERT_EQ(current(), "Cem");

    runAsAnotherProgram(kOthersChanges);
    Table1.Refresh();
    EXPECT_EQ(current(), "Cem");

    Table1.Next();
    EXPECT_EQ(current(), "Çiğdem") << "an entry another program added stands in its place";
    Table1.Next();
    EXPECT_EQ(current(), "Emre") << "the deleted neighbour is not reached";
    EXPECT_EQ(Table1.FieldByName("TELEFON1").AsString(), "yeni");
    Table1.Edit();
    Table1.FieldByName("TELEFON2").SetAsString("0212");
    Table1.Post();
    Table1.Next();
    EXPECT_TRUE(Table1.Eof()) << "the renamed Fatma no longer follows";
    EXPECT_EQ(walk(Table1, false),
              std::vector<std::string>(kAfterChanges.rbegin(), kAfterChanges.rend()));
    Table1.Last();
    EXPECT_EQ(current(), "Emre");
    Table1.First();
    EXPECT_EQ(walk(Table1, true), kAfterChanges);

    EXPECT_TRUE(Table1.Locate("AD", "ÇİĞ", loCaseInsensitive | loPartialKey));
    EXPECT_EQ(current(), "Çiğdem");
    EXPECT_TRUE(Table1.Locate("SOYAD", "ışı", loCaseInsensitive | loPartialKey));
    EXPECT_EQ(current(), "Çiğdem");
    EXPECT_TRUE(Table1.Locate("AD", "ay", loCaseInsensitive | loPartialKey));
    EXPECT_EQ(current(), "Ayşe");
    if (!onServer()) { // a writable table derives the keys in the file itself
        EXPECT_EQ(staleRows(dir / PhoneBook::TableName), "0\n");
    }
}

TEST_P(OthersChangesTest, AReadOnlyTablePlacesOthersEntriesWithoutWritingTheFile)
{
    createTable({{"Ali", "", "", ""},
                 {"Burak", "", "", ""},
                 {"Cem", "", "", ""},
                 {"Deniz", "", "", ""},
                 {"Emre", "", "", ""},
                 {"Fatma", "", "", ""}});
    configure(Table1);
    Table1.ReadOnly = true;
    Table1.Open();
    runAsAnotherProgram(kOthersChanges);
    Table1.Refresh();
    EXPECT_EQ(walk(Table1, true), kAfterChanges);
    EXPECT_TRUE(Table1.Locate("SOYAD", "öz", loCaseInsensitive | loPartialKey));
    EXPECT_EQ(current(), "Can");
    if (!onServer()) {
        EXPECT_EQ(staleRows(dir / PhoneBook::TableName), "3\n");
    }
}

// A phone book that its reader may not write (a file owned by another user, a role that may only
// select): no write is even tried, and the entries that another program added are in order and
// found all the same.
TEST_P(OthersChangesTest, ABookThatMayOnlyBeReadIsReadInOrder)
{
    createTable({{"Ali", "", "", ""}, {"Deniz", "", "", ""}, {"Fatma", "", "", ""}});
    runAsAnotherProgram(kOthersChanges);
    std::string failure = runAsReader([&]() -> std::string {
        TTable table;
        configure(table);
        table.Open();
        if (table.CanModify())
            return "opened for writing";
        std::vector<std::string> names = walk(table, true);
        if (names != std::vector<std::string>{"Ali", "Ayşe", "Can", "Çiğdem"})
            return "order: " + ::testing::PrintToString(names);
        if (!table.Locate("AD", "çi", loCaseInsensitive | loPartialKey) ||
            table.FieldByName("AD").AsString() != "Çiğdem")
            return "search missed an entry another program added";
        return {};
    });
    EXPECT_EQ(failure, "");
    if (!onServer()) {
        EXPECT_EQ(staleRows(dir / PhoneBook::TableName), "3\n");
    }
}

using EmptyBookTest = DataFixture;

TEST_F(EmptyBookTest, AnEmptyBookFilledElsewhereIsSteppedThroughAfterRefresh)
{
    openWith({});
    {
        auto other = engine::TableFile::open(dir.path(), PhoneBook::TableName);
        auto load = other->startBulkLoad();
        for (const char* name : {"Kuaför", "Gülşen", "Hakan Ali"})
            load->insert({name, "", "", ""});
        load->commit();
    }
    Table1.Refresh();
    EXPECT_EQ(walk(Table1, true), (std::vector<std::string>{"Gülşen", "Hakan Ali", "Kuaför"}));
}

PELINTA_ON_BOTH_STORES(OthersChangesTest);
