/*
 * Checks Locate on both stores: which record wins, what is announced and how a pending change is
 * settled first. Matches are ranked by first name, whatever field is searched.
 */
#include "DataFixture.h"

using LocateTest = StoresFixture;

TEST_P(LocateTest, FindsTheFirstMatchInFirstNameOrderIgnoringCase)
{
    openWith({"zeki", "Ayla", "ahmet", "İsmail", "Burak"});
    // Starting from the last record shows that the search covers the whole table and not just what
    // follows the current one.
    Table1.Last();
    link.takeLog();
    EXPECT_TRUE(Table1.Locate("AD", "A", loCaseInsensitive | loPartialKey));
    EXPECT_EQ(current(), "ahmet");
    EXPECT_FALSE(Table1.Bof() || Table1.Eof());
    EXPECT_EQ(link.takeLog(), std::vector<std::string>{"record"});
    EXPECT_TRUE(Table1.Locate("ad", "ism", loCaseInsensitive | loPartialKey));
    EXPECT_EQ(current(), "İsmail");
}

TEST_P(LocateTest, AMissChangesNothingButStillSettlesTheChange)
{
    openWith({"Ali", "Veli"});
    Table1.Edit();
    link.pendingText = "Aliye";
    link.takeLog();
    EXPECT_FALSE(Table1.Locate("AD", "x", loCaseInsensitive | loPartialKey));
    EXPECT_EQ(Table1.State(), dsBrowse);
    EXPECT_EQ(current(), "Aliye");
    // Settling writes "Aliye", and the post asks for text again when none is pending, hence two
    // updates but one field event.
    EXPECT_EQ(link.takeLog(),
              (std::vector<std::string>{"update", "field:AD", "update", "state", "record"}))
        << "only the settling was announced";
    EXPECT_EQ(storedFirstNames(), (std::vector<std::string>{"Aliye", "Veli"}));
}

TEST_P(LocateTest, SurnameSearchTakesTheFirstByFirstName)
{
    // Zafer and Mert both match "ak"; Zafer was inserted first, but Mert comes first by name.
    createTable({{"Zafer", "Aksoy", "", ""}, {"Mert", "Akın", "", ""}, {"Can", "Demir", "", ""}});
    configure(Table1);
    Table1.Open();
    EXPECT_TRUE(Table1.Locate("SOYAD", "ak", loCaseInsensitive | loPartialKey));
    EXPECT_EQ(current(), "Mert");
}

TEST_P(LocateTest, UnknownFieldAndEmptyTable)
{
    openWith({});
    EXPECT_FALSE(Table1.Locate("AD", "a", loCaseInsensitive | loPartialKey));
    EXPECT_EQ(errorOf([&] { Table1.Locate("ADRES", "a", loCaseInsensitive); }),
              "Table1: Field 'ADRES' not found");
}

PELINTA_ON_BOTH_STORES(LocateTest);
