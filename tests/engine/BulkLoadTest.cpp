// Many entries in one transaction: all of them or none, duplicates refused or replaced as they
// come, and the table searchable and in order afterwards, whether it started empty or not.
#include "TableFixture.h"

#include "EngineError.h"
#include "Store.h"

namespace {

// The row has four fields; the two after the surname stay empty.
std::vector<std::string> entry(std::string ad, std::string soyad = "")
{
    return {std::move(ad), std::move(soyad), "", ""};
}

} // namespace

using BulkLoadTest = TableFixture;

TEST_F(BulkLoadTest, IntoAnEmptyTableTheEntriesStandInOrderAndAreFound)
{
    auto table = open();
    {
        // The block destroys the load after its commit, before the table is read again.
        auto load = table->startBulkLoad();
        for (const char* name : {"Zeynep", "ismail", "Çağla", "Ali", "Irmak", "İsmet", "cem"})
            load->insert(entry(name, std::string("S") + name));
        // A load answers for entries it has not committed yet, and compares them exactly: Irmak
        // was inserted above, irmak differs in case only and is not there.
        EXPECT_TRUE(load->contains("Irmak"));
        EXPECT_FALSE(load->contains("irmak"));
        load->commit();
    }
    EXPECT_EQ(firstNames(*table), (std::vector<std::string>{"Ali", "cem", "Çağla", "Irmak",
                                                            "ismail", "İsmet", "Zeynep"}));
    // Both ismail and İsmet begin with "is" once case is ignored; ismail comes first in key order.
    EXPECT_EQ(table->locate(0, "IS", {true, true})->values[0], "ismail");
    // The surnames are "S" plus the first name, so "sır" leads to SIrmak.
    EXPECT_EQ(table->locate(1, "sır", {true, true})->values[0], "Irmak");
    EXPECT_TRUE(table->check().empty());
}

TEST_F(BulkLoadTest, ADuplicateIsRefusedAndReplaceOverwritesTheStoredEntry)
{
    auto table = open();
    table->insert(entry("Ali", "Eski"));
    auto load = table->startBulkLoad();
    load->insert(entry("Veli"));
    // Ali was stored before the load began, so the load must check the table as well as its own
    // entries. The refusal must not end the load: Veli stays in it, and replace and commit still
    // work.
    try {
        load->insert(entry("Ali", "Yeni"));
        ADD_FAILURE() << "a duplicate first name was taken";
    } catch (const engine::EngineError& error) {
        EXPECT_EQ(error.status(), engine::Status::KeyViolation);
    }
    load->replace(entry("Ali", "Yeni"));
    load->commit();
    EXPECT_EQ(firstNames(*table), (std::vector<std::string>{"Ali", "Veli"}));
    EXPECT_EQ(table->first()->values[1], "Yeni");
}

TEST_F(BulkLoadTest, WithoutCommitNothingStays)
{
    // Each round has its own directory, so the second does not see what the first left.
    for (bool startEmpty : {true, false}) {
        TempDir other;
        engine::TableFile::create(other.path(), PhoneBook::TableName, phoneBookFields());
        auto table = engine::TableFile::open(other.path(), PhoneBook::TableName);
        if (!startEmpty)
            table->insert(entry("Ali"));
        {
            // Leaving this block destroys the load uncommitted, which must undo both inserts.
            auto load = table->startBulkLoad();
            load->insert(entry("Veli"));
            load->insert(entry("Ayşe"));
        }
        EXPECT_EQ(firstNames(*table),
                  startEmpty ? std::vector<std::string>{} : std::vector<std::string>{"Ali"});
        // An abandoned load must leave a table that still takes entries and finds them.
        table->insert(entry("Can"));
        EXPECT_TRUE(table->locate(0, "c", {true, true}));
        EXPECT_TRUE(table->check().empty()) << "the engine's indexes are all there";
    }
}
