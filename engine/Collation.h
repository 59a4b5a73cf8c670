#pragma once

// The text rules of the phone book, in one place:
//
//  * Normal form. All text is brought to Unicode NFC before it is stored or compared, so two
//    names that look the same are the same bytes. Invalid UTF-8 (written by some other tool) is
//    read with U+FFFD in place of each bad sequence.
//  * Order. First names sort by ICU's Turkish collator ("tr") at tertiary strength, ties broken
//    by code point. The order is total: two keys are equal only when the texts are identical, and
//    "ali" and "Ali" are two keys that sort next to each other. ç ğ ı ö ş ü are letters of their
//    own, after c g h o s u.
//  * Case ignored. Simple Unicode case folding, one code point to one code point, and on top of it
//    the four letters I, ı, İ and i count as one letter. A search typed with or without the Turkish
//    dots then finds a name either way (a user typing "ismail" on an English keyboard finds
//    "İsmail", and one typing "ILGAZ" finds "ılgaz"), while ç/c, ğ/g, ö/o, ş/s and ü/u stay
//    distinct, as they are different letters in Turkish. Because the folding maps one code point to
//    one, a folded prefix of N characters is exactly the fold of the value's first N characters.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct UCollator;

namespace engine {

class Collation {
public:
    // The process-wide collator; throws EngineError when ICU cannot give us the Turkish rules.
    static Collation& instance();

    Collation(const Collation&) = delete;
    Collation& operator=(const Collation&) = delete;

    // Text in NFC, invalid UTF-8 replaced by U+FFFD.
    static std::string normalized(std::string_view utf8);
    // At most `maxChars` code points of well-formed UTF-8 text.
    static std::string truncated(std::string_view utf8, size_t maxChars);
    static size_t charCount(std::string_view utf8);
    // Folded form of NFC text for case-ignoring comparison (see above).
    static std::string folded(std::string_view nfc);

    // A byte string whose memcmp order is the order of first names: the collator's sort key
    // (which ends in its single zero byte), then the text's own UTF-8 bytes for the code-point
    // tie-break.
    std::string sortKey(std::string_view nfc) const;

    // The range [lower, upper) of sort keys (as sortKey makes them) of every text that begins with
    // `nfc` at the primary level: letters equal, case and accents aside. Texts whose fold begins
    // with the fold of `nfc` lie in the union of the ranges of its dotted/dotless readings (see
    // dotReadings); the range may hold texts that differ in accents, so callers test each.
    std::pair<std::string, std::string> primaryPrefixRange(std::string_view nfc) const;

    // The texts that a folded search text can stand for: each i in it (the fold of I, ı, İ and i)
    // read as dotted i and as dotless ı. Only the first `maxVaried` are varied; the readings then
    // end before the next i, so that they stay prefixes of what they stand for.
    static std::vector<std::string> dotReadings(std::string_view folded, size_t maxVaried);

    // Identifies the collator's rules; a change means stored sort keys must be rebuilt.
    std::string version() const;

private:
    Collation();
    ~Collation();

    UCollator* m_collator = nullptr;
};

} // namespace engine
