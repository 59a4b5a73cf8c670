#pragma once

// The phone book in one SQLite 3 file: the engine's default store. See TableSchema for the
// file's layout, KeyUpkeep for rows that other programs write, TableSearch for Locate.
//
// Invariants, once open() returns:
//   1. on a writable file every row has its keys, derived from its NFC text by the collator
//      whose version pelinta_meta records; on a read-only one, the rows without keys are held
//      in memory with keys derived here (KeyUpkeep);
//   2. no statement stays open between calls, so no read transaction blocks another process;
//   3. every write is one transaction, durable when it returns (rollback journal,
//      synchronous=EXTRA: the journal's removal, which commits, is synced to the directory too).
#include "ReadAhead_p.h"
#include "Store.h"

#include <filesystem>
#include <memory>

namespace engine {

class KeyUpkeep;
class RecordLockFile;
class SqliteConnection;
class SqliteStatement;
class TableSearch;
struct TableLayout;

class TableFile : public Store {
public:
    // Opens `<directory>/<fileName>`; never creates it. Opens read-only, without a word, when the
    // file or its directory cannot be written.
    static std::unique_ptr<TableFile> open(const std::filesystem::path& directory,
                                           const std::string& fileName, OpenOptions options = {});
    // Creates an empty table file (mode 0600) with the given fields, the unique key on AD, and
    // the engine's columns. Refuses to overwrite anything.
    static void create(const std::filesystem::path& directory, const std::string& fileName,
                       const std::vector<FieldInfo>& fields);

    ~TableFile() override;

    bool isReadOnly() const override { return m_readOnly; }
    const std::vector<FieldInfo>& fields() const override;
    const std::vector<IndexInfo>& indexes() const override;
    std::string description() const override { return m_path.string(); }
    const std::filesystem::path& path() const { return m_path; }

    std::optional<Row> first() override;
    std::optional<Row> last() override;
    std::optional<Row> next(const Row& from) override;
    std::optional<Row> prior(const Row& from) override;
    std::optional<Row> byId(std::int64_t id) override;
    std::optional<Row> byKey(const std::string& firstName) override;
    void scan(const std::function<void(const Row&)>& visit) override;
    void refresh() override;
    std::int64_t count();

    void lockRecord(std::int64_t id) override;
    void unlockRecord(std::int64_t id) noexcept override;

    Row insert(std::vector<std::string> values) override;
    Row update(std::int64_t id, std::vector<std::string> values) override;
    void remove(std::int64_t id) override;
    std::unique_ptr<BulkLoad> startBulkLoad() override;

    std::optional<Row> locate(int field, const std::string& text, LocateOptions options) override;
    std::vector<Row> findByNumber(const std::string& number) override;
    std::unique_ptr<SyncLedger> syncLedger() override;
    std::map<std::int64_t, std::string> syncedCardUids() override;

    // PRAGMA integrity_check plus the engine's own invariants.
    std::vector<std::string> check() override;
    std::string collatorVersion() override;

private:
    friend class TableBulkLoad;
    friend class TableSyncLedger;

    TableFile(std::filesystem::path path, std::string tableName, bool readOnly);

    void configureConnection(bool exclusive);
    void bringUpToDate();
    void prepareStatements();
    void dropReadAhead();
    void requireWritable() const;

    std::optional<Row> fetchOne(SqliteStatement& statement);
    std::optional<Row> step(const Row& from, bool forward);
    std::optional<Row> stepInFile(const Row& from, bool forward);
    std::optional<Row> jumpInFile(bool toFirst);
    void bindValues(SqliteStatement& statement, const std::vector<std::string>& values) const;
    void write(SqliteStatement& statement);
    std::int64_t countRows(const std::string& condition);

    std::filesystem::path m_path;
    std::string m_tableName;
    bool m_readOnly;
    std::unique_ptr<SqliteConnection> m_db;
    std::unique_ptr<TableLayout> m_layout;
    std::unique_ptr<RecordLockFile> m_locks;
    std::unique_ptr<KeyUpkeep> m_upkeep;
    std::unique_ptr<TableSearch> m_search;

    ReadAhead m_ahead;
    int m_boundColumns = 0; // the columns that insert and update bind, before update's id

    std::unique_ptr<SqliteStatement> m_first, m_last, m_next, m_prior, m_byId, m_byKey, m_inOrder,
        m_insert, m_update, m_delete, m_byNumber;
};

} // namespace engine
