#pragma once

// Writes entries as vCards in UTF-8 with CRLF line ends, lines folded at 75 bytes: N (surname;
// first name), FN (first name and surname) and the numbers as TEL, TELEFON1 preferred over
// TELEFON2 (PREF=1 and PREF=2 in 4.0, TYPE=pref in 3.0), so that a reader choosing the best
// number gets them back in their places. Empty numbers are left out. A card given a UID carries
// it, so that an address book reading the cards again knows them for the ones it has.
//
// The phone book does not know what kind of line a number is. Address books that file numbers
// by kind and drop the rest (abook keeps only home, work, cell and fax numbers) are given both
// when the user names a kind for each field; the kind goes with the field, the preference with
// the place.
#include "Contact.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace exchange {

class VCardWriter {
public:
    enum class Version { V3_0, V4_0 };
    enum class NumberKind { Unnamed, Home, Work, Cell, Fax };
    struct NumberKinds { // {} is Unnamed for both
        NumberKind telefon1;
        NumberKind telefon2;
    };

    explicit VCardWriter(std::ostream& out, Version version = Version::V4_0,
                         NumberKinds kinds = {});

    // "home", "work", "cell", "fax" or "voice" (no kind); nullopt for any other name.
    static std::optional<NumberKind> numberKindNamed(std::string_view name);

    void write(const Contact& contact, std::string_view uid = {});

private:
    void appendLine(const std::string& line);
    void appendPhone(const std::string& number, NumberKind kind, bool preferred);
    std::string phoneParameters(NumberKind kind, bool preferred) const;

    std::ostream& m_out;
    Version m_version;
    NumberKinds m_kinds;
    std::string m_card; // one card, written at once
};

} // namespace exchange
