/*
 * Checks three properties of the name generator: a seed repeats its sequence, first names stay
 * distinct in stored form, and a large sample contains the expected spelling habits. The tests
 * look at the first string of an entry, the one that must be unique. Sequences come from a new
 * generator each time, so the tests share no state.
 */
#include "NameGenerator.h"

#include "Collation.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::vector<std::string>> entries(std::uint64_t seed, int count)
{
    tools::NameGenerator generator(seed);
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < count; ++i)
        out.push_back(generator.next());
    return out;
}

TEST(NameGenerator, SameSeedGivesTheSameEntriesWhateverComesAfter)
{
    auto longer = entries(42, 2000);
    auto shorter = entries(42, 500);
    // The first 500 of 2000 entries must match a run of 500; the three-iterator form needs the
    // second range to be at least as long.
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), longer.begin()));
    EXPECT_NE(entries(43, 500), shorter);
}

// The engine stores NFC text cut to 100 characters; names must stay unique after that too.
TEST(NameGenerator, FirstNamesStayUniqueAsTheEngineStoresThem)
{
    tools::NameGenerator generator;
    std::set<std::string> seen;
    for (int i = 0; i < 200000; ++i) {
        std::vector<std::string> entry = generator.next();
        ASSERT_EQ(entry.size(), 4u);
        std::string stored =
            engine::Collation::truncated(engine::Collation::normalized(entry[0]), 100);
        // Names must already be normalized and within 100 characters, so storing changes nothing
        // and cannot make two names collide.
        ASSERT_EQ(stored, entry[0]);
        ASSERT_TRUE(seen.insert(stored).second) << "duplicate at " << i << ": " << stored;
    }
}

TEST(NameGenerator, NamesAreTypedInTheWaysPeopleTypeThem)
{
    struct Case {
        const char* what;
        bool (*matches)(const std::string& ad);
    };
    const Case cases[] = {
        {"dotless ı", [](const std::string& ad) { return ad.find("ı") != std::string::npos; }},
        {"dotted İ", [](const std::string& ad) { return ad.find("İ") != std::string::npos; }},
        {"all lower case",
         [](const std::string& ad) {
             // Being unchanged by folding is not enough: the name must also contain a plain i.
             return ad == engine::Collation::folded(ad) && ad.find("i") != std::string::npos;
         }},
        {"in capitals",
         [](const std::string& ad) {
             // The size is in bytes: ALİ has 4, since İ takes two in UTF-8, and so passes.
             return ad.size() > 3 &&
                    ad.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
         }},
        {"Turkish letters left out",
         [](const std::string& ad) { return ad.starts_with("Ismail") || ad.starts_with("Cagri"); }},
        {"a second given name", [](const std::string& ad) { return ad.starts_with("Mehmet Ali"); }},
        {"a surname initial", [](const std::string& ad) { return ad.ends_with("."); }},
        {"a number as the last resort", [](const std::string& ad) { return ad.ends_with(" 2"); }},
    };
    // The fixed seed makes a missing habit fail on every run, not by chance.
    auto made = entries(tools::NameGenerator::kDefaultSeed, 20000);
    for (const Case& c : cases) {
        bool found =
            std::any_of(made.begin(), made.end(), [&c](const std::vector<std::string>& entry) {
                return c.matches(entry[0]);
            });
        // One match per habit is enough, and EXPECT lets the loop report each missing one.
        EXPECT_TRUE(found) << c.what;
    }
}

} // namespace
