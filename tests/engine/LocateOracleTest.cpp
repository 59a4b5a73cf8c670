#include "EngineError.h"
#include "PhoneBook.h"
#include "TableFixture.h"

#include <random>

// The fast Locate must give exactly what a plain walk through the table in key order gives.
namespace {

const std::vector<std::string> kPieces = {"a", "A", "ı", "I", "i", "İ", "ş", "Ş", "s", "S", "ç",
                                          "c", "ğ", "g", "ö", "o", "Ö", "ü", "U", "e", "*", " "};

std::string randomText(std::mt19937& random, size_t maxPieces)
{
    std::uniform_int_distribution<size_t> length(0, maxPieces);
    std::uniform_int_distribution<size_t> piece(0, kPieces.size() - 1);
    std::string text;
    for (size_t n = length(random); n > 0; --n)
        text += kPieces[piece(random)];
    return text;
}

} // namespace

using LocateOracleTest = TableFixture;

TEST_F(LocateOracleTest, FastLocateAgreesWithTheScanOnRandomTables)
{
    std::mt19937 random(20261215);
    for (int round = 0; round < 4; ++round) {
        TempDir roundDir;
        engine::TableFile::create(roundDir.path(), PhoneBook::TableName, phoneBookFields());
        auto table = engine::TableFile::open(roundDir.path(), PhoneBook::TableName);
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < 300; ++i)
            rows.push_back({randomText(random, 6), randomText(random, 5), "", ""});
        for (auto& row : rows) {
            try {
                table->insert(row);
            } catch (const engine::EngineError&) {
                // duplicate first name: skipped
            }
        }
        for (int query = 0; query < 400; ++query) {
            // Long enough for every search path: prefix indexes and the fold range beyond them.
            std::string prefix = randomText(random, 7);
            int field = query % 2;
            for (engine::LocateOptions options :
                 {engine::LocateOptions{true, true}, engine::LocateOptions{true, false},
                  engine::LocateOptions{false, true}}) {
                auto fast = table->locate(field, prefix, options);
                auto oracle = table->locateByScan(field, prefix, options);
                ASSERT_EQ(fast.has_value(), oracle.has_value()) << "prefix '" << prefix << "'";
                if (fast) {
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
    auto found = table->locate(1, "kaya", {true, true});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->values[0], "Burak");
    found = table->locate(1, "KA*", {true, true});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->values[0], "Cem");
    EXPECT_FALSE(table->locate(1, "k*", {true, true}));
    EXPECT_FALSE(table->locate(0, "x", {true, true}));
}
