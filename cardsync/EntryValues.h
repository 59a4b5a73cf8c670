#pragma once

#include <string>
#include <vector>

namespace cardsync {

// An entry's four fields, as the book holds them: what a sync compares with a card, writes to
// either side and keeps for an undo.
struct EntryValues {
    std::string ad; // the first name, the book's key
    std::string soyad;
    std::string telefon1;
    std::string telefon2;

    bool operator==(const EntryValues&) const = default;

    // The entry of a store's row or a ledger's values (AD, SOYAD, TELEFON1, TELEFON2 first);
    // fields the row lacks are empty.
    static EntryValues ofRow(const std::vector<std::string>& row);
    // The four fields in the store's order, as its insert and update take them.
    std::vector<std::string> row() const;
};

} // namespace cardsync
