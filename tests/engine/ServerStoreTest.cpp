// What the server store must do beyond the behaviour tests that both stores share: agree with the
// engine's own collation and folding, whoever wrote the rows.
#include "Collation.h"
#include "EngineError.h"
#include "ServerFixture.h"

#include <random>

namespace {

const std::vector<std::string> kPieces = {"a", "A", "ı", "I", "i", "İ", "ş", "Ş", "s", "S", "ç",
                                          "c", "ğ", "g", "ö", "o", "Ö", "ü", "U", "e", "é", " "};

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

using ServerStoreTest = ServerFixture;

// The server orders by its ICU collation and searches by its own fold; both must give exactly
// what the engine's collation and the plain walk give.
TEST_F(ServerStoreTest, OrderAndSearchAgreeWithTheEngineOnARandomTable)
{
    std::mt19937 random(20261216);
    auto table = open();
    auto load = table->startBulkLoad();
    for (int i = 0; i < 400; ++i) {
        std::vector<std::string> row = {randomText(random, 6), randomText(random, 5), "", ""};
        if (!load->contains(row[0]))
            load->insert(row);
    }
    load->commit();

    std::vector<std::string> names = firstNames(*table);
    ASSERT_GT(names.size(), 300u);
    const engine::Collation& collation = engine::Collation::instance();
    for (size_t i = 1; i < names.size(); ++i) {
        ASSERT_LT(collation.sortKey(names[i - 1]), collation.sortKey(names[i]))
            << "'" << names[i - 1] << "' before '" << names[i] << "'";
    }
    for (int query = 0; query < 300; ++query) {
        std::string prefix = randomText(random, 4);
        int field = query % 2;
        auto fast = table->locate(field, prefix, {true, true});
        auto oracle = table->locateByScan(field, prefix, {true, true});
        ASSERT_EQ(fast.has_value(), oracle.has_value()) << "prefix '" << prefix << "'";
        if (fast) {
            EXPECT_EQ(fast->id, oracle->id) << "prefix '" << prefix << "'";
        }
    }
}

TEST_F(ServerStoreTest, RowsWrittenWithPlainSqlAreNormalizedFoldedAndUnique)
{
    // "Çiğdem" and "İsmail" with combining marks, as some keyboards and tools send them.
    psql("INSERT INTO telefon (ad, soyad) VALUES "
         "(U&'C\\0327ig\\0306dem', U&'Is\\0327\\0131k'), (U&'I\\0307SMAI\\0307L', 'Kaya')");
    auto table = open();
    EXPECT_EQ(firstNames(*table), (std::vector<std::string>{"Çiğdem", "İSMAİL"}));

    auto found = table->locate(1, "IŞI", {true, true});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->values[0], "Çiğdem");
    found = table->locate(0, "ism", {true, true});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->values[0], "İSMAİL");

    try {
        table->insert({"Çiğdem", "", "", ""});
        ADD_FAILURE() << "a second Çiğdem was stored";
    } catch (const engine::EngineError& error) {
        EXPECT_EQ(error.status(), engine::Status::KeyViolation);
    }
    EXPECT_EQ(psql("SELECT count(*) FROM telefon WHERE ad IS NFC NORMALIZED"), "2\n");
}

TEST_F(ServerStoreTest, ABulkLoadThatFailsLeavesNothing)
{
    auto table = open();
    {
        auto load = table->startBulkLoad();
        load->insert({"Ali", "", "", ""});
        EXPECT_THROW(load->insert({"Ali", "", "", ""}), engine::EngineError);
    }
    EXPECT_TRUE(table->isEmpty());
    table->insert({"Veli", "", "", ""});
    EXPECT_EQ(firstNames(*table), std::vector<std::string>{"Veli"});
}
