/*
 * Pins down how text is ordered, normalised, folded and cut for Turkish names. Sort keys give the
 * order and tell different texts apart, while folding decides which texts count as the same when
 * case is ignored. The cases with ı, i, ş and their like matter most, as rules made for other
 * languages treat them differently.
 */
#include "Collation.h"

#include <gtest/gtest.h>

#include <algorithm>

using engine::Collation;

namespace {

// Compares nothing but the keys, with plain <, so the keys alone must carry the whole order.
std::vector<std::string> sortedByKey(std::vector<std::string> names)
{
    Collation& collation = Collation::instance();
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return collation.sortKey(a) < collation.sortKey(b);
    });
    return names;
}

} // namespace

TEST(Collation, TurkishOrderWithCaseVariantsAsNeighbours)
{
    // ç ğ ı ö ş ü are letters of their own, after c g h o s u; i comes after ı.
    std::vector<std::string> expected = {"ali",  "Ali",   "ALİ",   "Can",   "Çağla",  "Gül",
                                         "Ğ",    "Hakan", "ılgaz", "Işık",  "İsmail", "Ozan",
                                         "Ömer", "Öykü",  "Sema",  "Şükrü", "Ufuk",   "Ümit"};
    // Reversing puts every name out of place. std::sort is not stable, so a single right answer
    // also depends on no two names sharing a key.
    std::vector<std::string> shuffled = expected;
    std::reverse(shuffled.begin(), shuffled.end());
    EXPECT_EQ(sortedByKey(shuffled), expected);
}

TEST(Collation, KeysAreEqualOnlyForIdenticalText)
{
    Collation& collation = Collation::instance();
    EXPECT_NE(collation.sortKey("ali"), collation.sortKey("Ali"));
    EXPECT_EQ(collation.sortKey("Ali"), collation.sortKey("Ali"));
    // Text that differs only in characters the collator ignores still gets two keys.
    EXPECT_NE(collation.sortKey("a\u200Bb"), collation.sortKey("ab"));
}

TEST(Collation, NormalisesToNfcAndReplacesInvalidUtf8)
{
    // s followed by the bytes CC A7 becomes the one letter C5 9F. The literals are split because a
    // hex escape would otherwise swallow the e after it.
    EXPECT_EQ(Collation::normalized("Ays\xCC\xA7"
                                    "e"),
              "Ay\xC5\x9F"
              "e"); // s + combining cedilla
    EXPECT_EQ(Collation::normalized("Ali"), "Ali");
    // FF never occurs in UTF-8; it becomes U+FFFD, and the letters around it stay.
    EXPECT_EQ(Collation::normalized("a\xFF"
                                    "b"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Collation, FoldingJoinsTheFourIsAndKeepsOtherTurkishLettersApart)
{
    // I, ı, İ and i all fold together, so ISIK equals isik; isik and Işık still differ, because ş
    // is not s.
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"IŞIK", "ışık", true},  {"İsmail", "ismail", true}, {"isik", "Işık", false},
        {"ISIK", "isik", true},  {"ılgaz", "ILGAZ", true},   {"Çelik", "celik", false},
        {"Ğ", "g", false},       {"Öz", "oz", false},        {"Şahin", "sahin", false},
        {"Ümit", "umit", false}, {"AYŞE", "ayşe", true},     {"İ", "ı", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Collation::folded(c.a) == Collation::folded(c.b), c.same) << c.a << " / " << c.b;
    }
}

TEST(Collation, FoldingKeepsTheNumberOfCharacters)
{
    // Full Unicode case mapping can lengthen text: ß becomes ss, which would make the 6 characters
    // of Straße 7.
    for (const char* text : {"İİİ", "ıIi", "ŞÇĞÜÖ", "Straße", "ǅ"}) {
        EXPECT_EQ(Collation::charCount(Collation::folded(text)), Collation::charCount(text))
            << text;
    }
}

TEST(Collation, TruncatesByCharactersNotBytes)
{
    // ş takes two bytes, so a limit of 2 counted in bytes would leave one letter instead of two.
    EXPECT_EQ(Collation::truncated("şşşş", 2), "şş");
    EXPECT_EQ(Collation::truncated("abc", 10), "abc");
    EXPECT_EQ(Collation::charCount(Collation::truncated(std::string(300, 'x'), 100)), 100u);
}
