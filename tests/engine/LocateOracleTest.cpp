/*
 * Compares locate with locateByScan, which serves as the reference, on tables of random rows, and
 * then checks a few surname searches by hand. Both searches run on the same open table with the
 * same field, prefix and options, so any difference lies in the way they search. The written cases
 * add what a comparison cannot show: that the answer itself is the expected one.
 */
#include "EngineError.h"
#include "PhoneBook.h"
#include "RandomTurkishText.h"
#include "TableFixture.h"

// The fast Locate must give exactly what a plain walk through the table in key order gives.
using LocateOracleTest = TableFixture;

TEST_F(LocateOracleTest, FastLocateAgreesWithTheScanOnRandomTables)
{
    RandomTurkishText random(20261215, "*");
    for (int round = 0; round < 4; ++round) {
        // Each round starts from an empty table in a directory of its own.
        TempDir roundDir;
        engine::TableFile::create(roundDir.path(), PhoneBook::TableName, phoneBookFields());
        auto table = engine::TableFile::open(roundDir.path(), PhoneBook::TableName);
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < 300; ++i)
            rows.push_back({random.next(6), random.next(5), "", ""});
        for (auto& row : rows) {
            // Skipped rows leave a round with fewer than 300 entries, which does no harm: both
            // searches see the same table.
            try {
                table->insert(row);
            } catch (const engine::EngineError&) {
                // duplicate first name: skipped
            }
        }
        for (int query = 0; query < 400; ++query) {
            // Long enough for every search path: prefix indexes and the fold range beyond them.
            std::string prefix = random.next(7);
            // Even queries search the first name, odd ones the surname.
            int field = query % 2;
            for (engine::LocateOptions options :
                 {engine::LocateOptions{true, true}, engine::LocateOptions{true, false},
                  engine::LocateOptions{false, true}}) {
                auto fast = table->locate(field, prefix, options);
                auto oracle = table->locateByScan(field, prefix, options);
                // ASSERT, not EXPECT: the ids below can be read only when both searches found a
                // row.
                ASSERT_EQ(fast.has_value(), oracle.has_value()) << "prefix '" << prefix << "'";
                if (fast) {
                    // Several people may share a surname, so the id is compared: both must pick
                    // the same row, not just an equal one.
                    EXPECT_EQ(fast->id, oracle->id) << "prefix '" << prefix << "'";
                }
            }
        }
    }
}

TEST_F(LocateOracleTest, SurnameSearchFindsTheFirstByFirstNameAndStarIsLiteral)
{
    auto table = open();
    table->insert({"Zeki", "Kaya", "", ""});
    table->insert({"Burak", "Kayacan", "", ""});
    table->insert({"Cem", "ka*ya", "", ""});
    table->insert({"Deniz", "KAYA", "", ""});
    // Kaya, Kayacan and KAYA all begin with "kaya"; Burak's row wins by first name, although his
    // surname is the longer one.
    auto found = table->locate(1, "kaya", {true, true});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->values[0], "Burak");
    found = table->locate(1, "KA*", {true, true});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->values[0], "Cem");
    // Taken as a wildcard, the star would match all four surnames; as a plain character it matches
    // none, since none begins with "k*".
    EXPECT_FALSE(table->locate(1, "k*", {true, true}));
    EXPECT_FALSE(table->locate(0, "x", {true, true}));
}
