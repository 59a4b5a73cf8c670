#pragma once

// The storage engine's table: one SQLite 3 file holding the phone book, read in the order of its
// key field AD.
//
// File layout (a plain SQLite database; the stock sqlite3 shell can read and change it):
//   table <name>     the user's fields (TEXT, declared VARCHAR(size)), in their order, then the
//                    engine's own columns, whose names start with "_":
//                      _id          INTEGER PRIMARY KEY, the record id (stable; locks use it)
//                      _key         order key of AD (see Collation::sortKey); NULL means stale
//                      _fold_<F>    folded text of field F, for case-ignoring search (AD, SOYAD)
//                      _stamp       bumped by every engine update
//   index            UNIQUE(AD), the table's key; plus the engine's indexes on (_key, _id), and
//                    for each folded field on (_fold_<F>, _key, _id) and on the fold's first
//                    1 to 5 characters with (_key, _id)
//   trigger          an update of AD or SOYAD that did not bump _stamp, and an insert that did not
//                    set it (both another tool's), set _key to NULL
//   pelinta_meta     format version and the collator version the keys were made with
//
// Invariants, once open() returns on a writable file:
//   1. every row has a non-NULL _key and _fold_* derived from its NFC text;
//   2. the keys were made by the collator whose version pelinta_meta records.
// open() restores both when another tool or an ICU upgrade broke them.
//
// No statement stays open between calls, so no read transaction blocks another process. Every
// write is one transaction, durable when it returns (rollback journal, synchronous=EXTRA: the
// journal's removal, which commits, is synced to the directory too).
#include "RecordLockFile.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace engine {

struct FieldInfo {
    std::string name;
    int size = 0; // characters
};

struct IndexInfo {
    std::string name;
    std::vector<std::string> fields;
    bool unique = false;
    bool primary = false;
    bool descending = false;
    bool expression = false;
};

struct Row {
    std::int64_t id = 0;
    std::string key;                 // position in the table's order, with id as the tie-break
    std::vector<std::string> values; // one per field, NFC, cut to the field's size
};

struct OpenOptions {
    bool readOnly = false;
    bool exclusive = false;
};

class TableFile {
public:
    static constexpr const char* kKeyField = "AD";

    // Opens `<directory>/<fileName>`; never creates it. Opens read-only, without a word, when the
    // file or its directory cannot be written.
    static std::unique_ptr<TableFile> open(const std::filesystem::path& directory,
                                           const std::string& fileName, OpenOptions options = {});
    // Creates an empty table file (mode 0600) with the given fields, the unique key on AD, and
    // the engine's columns. Refuses to overwrite anything.
    static void create(const std::filesystem::path& directory, const std::string& fileName,
                       const std::vector<FieldInfo>& fields);

    ~TableFile();

    bool isReadOnly() const { return m_readOnly; }
    const std::vector<FieldInfo>& fields() const { return m_fields; }
    const std::vector<IndexInfo>& indexes() const { return m_indexes; }
    int fieldIndex(std::string_view name) const; // case-insensitive; -1 when absent
    const std::filesystem::path& path() const { return m_path; }

    std::optional<Row> first();
    std::optional<Row> last();
    std::optional<Row> next(const Row& from);
    std::optional<Row> prior(const Row& from);
    std::optional<Row> byId(std::int64_t id);
    // Forgets the rows that steps read ahead, so the next step sees other programs' changes.
    void dropReadAhead();
    // The record at `from`'s place, or the one after it, or else the one before it.
    std::optional<Row> nearest(const Row& from);
    bool isEmpty();
    std::int64_t count();

    // Edit locks (see RecordLockFile).
    void lockRecord(std::int64_t id);
    void unlockRecord(std::int64_t id);

    // Writes; values are normalised and cut to the field sizes first. Each returns the stored row.
    Row insert(std::vector<std::string> values);
    Row update(std::int64_t id, std::vector<std::string> values);
    void remove(std::int64_t id); // a row already gone is no error
    // Adds many rows in one transaction (for generated tables); all or nothing. Gives this
    // connection a page cache of 256 MB for the rest of its life.
    void insertMany(const std::vector<std::vector<std::string>>& rows);

    struct LocateOptions {
        bool caseInsensitive = false;
        bool partialKey = false;
    };
    // The first record in key order whose field `field` matches `text`.
    std::optional<Row> locate(int field, const std::string& text, LocateOptions options);
    // The same answer by walking the whole table in order and testing each record.
    std::optional<Row> locateByScan(int field, const std::string& text, LocateOptions options);

    // PRAGMA integrity_check plus the engine's own invariants; returns the problems found.
    std::vector<std::string> check();
    std::string collatorVersion();

private:
    TableFile(std::filesystem::path path, std::string tableName, bool readOnly);

    void configureConnection(bool exclusive);
    void readSchema();
    void readIndexes();
    void prepareStatements();
    void repairDerivedColumns();
    void rebuildKeys(const std::string& whereClause);
    std::string metaValue(const std::string& name);

    std::optional<Row> fetchOne(SqliteStatement& statement);
    std::optional<Row> step(const Row& from, bool forward);
    Row rowFrom(SqliteStatement& statement) const;
    std::vector<std::string> prepared(std::vector<std::string> values) const;
    std::string keyOf(const std::vector<std::string>& values) const;
    void bindDerived(SqliteStatement& statement, int firstIndex,
                     const std::vector<std::string>& values) const;
    bool matches(const std::string& value, const std::string& nfcText,
                 const std::string& foldedText, LocateOptions options) const;
    void requireWritable() const;
    void bindValues(SqliteStatement& statement, const std::vector<std::string>& values) const;

    std::filesystem::path m_path;
    std::string m_tableName;
    bool m_readOnly;
    std::unique_ptr<SqliteConnection> m_db;
    std::unique_ptr<RecordLockFile> m_locks;
    std::vector<FieldInfo> m_fields;
    std::vector<IndexInfo> m_indexes;
    int m_keyField = -1;
    std::vector<int> m_foldedFields; // field indexes that have a _fold_ column
    std::set<std::string> m_engineIndexes;

    std::deque<Row> m_ahead; // the rows after m_aheadFromId in the direction of the last step
    std::int64_t m_aheadFromId = 0;
    bool m_aheadForward = true;

    std::string m_selectColumns;
    std::unique_ptr<SqliteStatement> m_first, m_last, m_next, m_prior, m_byId, m_insert, m_update,
        m_delete, m_scan;
    struct FoldSearch {
        std::unique_ptr<SqliteStatement> range;
        std::array<std::unique_ptr<SqliteStatement>, 5> prefix; // by prefix length - 1
    };
    std::vector<FoldSearch> m_foldSearch; // per folded field
};

} // namespace engine
