#pragma once

// Case-ignoring prefix search over the rows that have keys, answering what a walk through the
// table in key order would answer: the first row whose field begins with the text.
//
// First names: every name whose fold begins with the text lies in the order index, in the key
// ranges of the text's dotted/dotless readings (Collation::primaryPrefixRange). Each range is
// walked in order until a row really matches (a range also holds names that differ in accents);
// the first match over all readings is the answer.
//
// Other folded fields (the surname): two walks go on in turn, a few rows at a time, in one read
// snapshot. One walks the table in key order and stops at the first row that matches: quick when
// matches are many. The other walks the fold index over the rows that match and keeps the first
// in key order: quick when they are few. Whichever ends first gives the answer, so a search costs
// about the smaller of the two walks.
#include "Store.h"

#include <memory>
#include <optional>
#include <string>

namespace engine {

class SqliteConnection;
class SqliteStatement;
struct TableLayout;

class TableSearch {
public:
    TableSearch(SqliteConnection& db, const TableLayout& layout);
    ~TableSearch();

    // Whether `field` has an indexed case-ignoring prefix search.
    bool canSearch(int field) const;
    // `folded` is the search text, NFC and folded (Collation::folded), not empty.
    std::optional<Row> firstWithPrefix(int field, const std::string& folded);

private:
    std::optional<Row> firstNameWithPrefix(const std::string& folded);
    std::optional<Row> foldedFieldWithPrefix(const std::string& folded);
    std::optional<Row> byId(std::int64_t id);

    SqliteConnection& m_db;
    const TableLayout& m_layout;
    std::unique_ptr<SqliteStatement> m_keyRange; // rows of the order index in a key range
    std::unique_ptr<SqliteStatement> m_inOrder;  // every keyed row in order, with the field
    std::unique_ptr<SqliteStatement> m_foldRange;
    std::unique_ptr<SqliteStatement> m_byId;
    int m_foldField = -1;
};

} // namespace engine
