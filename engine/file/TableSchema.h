#pragma once

// The layout of a phone book table file, and the SQL that makes and reads it.
//
// File layout (a plain SQLite database; the stock sqlite3 shell can read and change it):
//   table <name>     the user's fields (TEXT, declared VARCHAR(size)), in their order, then the
//                    engine's own columns, whose names start with "_":
//                      _id          INTEGER PRIMARY KEY, the record id (stable; locks use it)
//                      _key         order key of AD (see Collation::sortKey); NULL while stale
//                      _fold_SOYAD  folded surname, for case-ignoring search
//                      _stamp       bumped by every engine update
//                      _number_TELEFON1, _number_TELEFON2
//                                   the key of each telephone number (PhoneNumberKey)
//   index            UNIQUE(AD), the table's key; the engine's order index on (_key, _id), the
//                    surname index on (_fold_SOYAD), and a number index on each _number_ column
//   trigger          an update of AD or SOYAD that did not bump _stamp, and an insert that did not
//                    set it (both another program's), set _key to NULL: the row is stale;
//                    a row inserted without its number keys, or whose number changed while its
//                    key did not, gets the keys from an SQL expression of the number
//   pelinta_meta     format version and the collator version the keys were made with
//
// A first-name search needs no index of its own: the order index holds ICU sort keys, and every
// name that begins with a given text lies in one range of them (Collation::primaryPrefixRange).
//
// The engine writes the number keys itself, as it writes every row, so that a bulk load costs no
// SQL evaluation per row; the triggers serve only the rows that other programs write (the sqlite3
// shell, or an engine that predates the key columns), which are then found by number at once.
//
// Files made before the number key columns (with no number indexes, or with indexes on the
// key's expression) get the columns, their keys, triggers and indexes at their first writable
// opening; until then a number is found through the expression, by reading the whole table where
// no index on the expression exists.
//
// Format 1 files (up to the first release) also carried a fold column for AD and ten prefix
// indexes; they are read as they are and brought to format 2 at their first writable opening.
#include "FieldLayout_p.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace engine {

class SqliteConnection;
class SqliteStatement;

std::string sqlIdentifier(std::string_view identifier);

// The user's indexes are in `indexes`; the engine's are in engineIndexes.
struct TableLayout : FieldLayout {
    std::string table;
    std::set<std::string> engineIndexes;
    std::vector<int> foldedFields;           // fields that have a _fold_ column
    std::vector<int> numberKeyedFields;      // number fields that have a _number_ column
    std::set<std::string> expressionIndexes; // the engine's indexes on an expression
    std::set<std::string> triggers;
    int format = 0;

    // The columns every row query selects, in the order readRow expects them.
    std::string selectColumns() const;
    std::string quotedTable() const { return sqlIdentifier(table); }
    std::string orderIndex() const { return "_" + table + "_order"; }
    std::string foldIndex(int field) const;
    std::string numberIndex(int field) const;
    std::string numberColumn(int field) const;
    // The triggers that keep the keys of other programs' rows: "stale" and "added" for the order
    // and search keys, "added" and "changed" for the number keys.
    std::string keyTrigger(std::string_view event) const;
    std::string numberTrigger(std::string_view event) const;
    // True for rows with a number whose key (PhoneNumberKey) is parameter ?1: the key columns
    // where the file has them, else the key's expression of each number.
    std::string numberCondition() const;
    bool hasNumberColumns() const;
    // True for rows whose number keys are not their numbers' keys.
    std::string staleNumberKeysCondition() const;
    // The key columns, their indexes and the triggers that fill them for other programs' rows.
    bool hasNumberKeys() const;
    bool hasIndex(const std::string& name) const { return engineIndexes.contains(name); }
    std::string foldColumn(int field) const;
    int fieldIndex(std::string_view name) const;

    // A row read by a statement that selects selectColumns(). A stale row (NULL key) gets its
    // key made here, so that it can be stepped from like any other.
    Row readRow(SqliteStatement& statement) const;
    std::string keyOf(const std::vector<std::string>& values) const;
};

class TableSchema {
public:
    static constexpr int kFormat = 2;

    // Makes the table, the engine's columns, indexes and triggers, and pelinta_meta.
    static void create(SqliteConnection& db, const std::string& table,
                       const std::vector<FieldInfo>& fields, const std::string& collatorVersion);
    // Reads what the file holds; throws NotATable when it is not a phone book of a known format.
    static TableLayout read(SqliteConnection& db, const std::string& table,
                            const std::filesystem::path& path);
    // Makes the engine's indexes (order, search and numbers) where they are missing.
    static std::string engineIndexesSql(const TableLayout& layout);
    // The triggers that keep the keys of the rows other programs write. They do nothing for the
    // engine's own writes but cost a trigger program per row: a bulk load, which holds the write
    // lock throughout, drops them and makes them again before it commits.
    static std::string engineTriggersSql(const TableLayout& layout);
    static void dropEngineTriggers(SqliteConnection& db, const TableLayout& layout);
    // Gives an older file the number key columns, every row's keys, the triggers and the
    // indexes, in place of any index on the key's expression; inside the caller's write
    // transaction.
    static void addNumberKeys(SqliteConnection& db, TableLayout& layout);
    // Brings an older format up to date, inside the caller's write transaction.
    static void upgrade(SqliteConnection& db, TableLayout& layout);

    static std::string metaValue(SqliteConnection& db, const std::string& name);
    static void setMetaValue(SqliteConnection& db, const std::string& name,
                             const std::string& value);
};

} // namespace engine
