#pragma once

// The phone book on a PostgreSQL server, shared by every machine that reaches it. See
// ServerSchema for the table's layout.
//
// Invariants, once open() returns:
//   1. the connection is idle between calls: no transaction stays open, so every statement
//      sees what others committed before it, and nothing holds back the server's clean-up;
//   2. every write is one statement in a transaction of its own, durable when it returns;
//   3. the record locks this store holds are leases in the lock table (see lockRecord), held
//      while the program renews them (keepLocksAlive) and given back when it closes the table;
//      they end within the lease when it stops renewing, and, where the session is provably the
//      program's own, at once when that session ends;
//   4. an update or removal of a record locked here takes the lease again (or, posting, gives
//      it back) in the same statement, and stores only with it and over the values read when
//      the lock was taken:
//      someone else's lease or change refuses the write (RecordLocked, RecordChanged) instead of
//      overwriting;
//   5. a read that finds its session gone is tried once more on a new one; a write never is.
// Invariants 1 and 2 have one exception, the sync (syncLedger): its ledger's first use makes the
// ledger's tables, function and trigger in a transaction of their own, and from the ledger's
// begin() to its commit() every read and write of this store, record locks included, is part of
// the ledger's one transaction, which holds the table in SHARE ROW EXCLUSIVE mode: open to
// readers, closed to other writers until it ends.
#include "ReadAhead_p.h"
#include "Store.h"

#include <chrono>
#include <map>
#include <memory>

namespace engine {

class PasswordList;
class PgConnection;
class PgResult;
struct ServerLayout;

class ServerStore : public Store {
public:
    // Connects with a libpq connection string and opens the table `name`. Opens read-only,
    // without a word, when the role may only read or the server accepts no writes. Throws
    // PasswordRequired when the server wants a password that neither the string, PGPASSWORD,
    // the password file nor `passwords` gives.
    static std::unique_ptr<ServerStore> open(const std::string& conninfo, const std::string& name,
                                             OpenOptions options = {},
                                             PasswordList* passwords = nullptr);
    // Makes an empty table `name` with the given fields and the unique key on AD.
    static void create(const std::string& conninfo, const std::string& name,
                       const std::vector<FieldInfo>& fields, PasswordList* passwords = nullptr);

    ~ServerStore() override;

    bool isReadOnly() const override { return m_readOnly; }
    const std::vector<FieldInfo>& fields() const override;
    const std::vector<IndexInfo>& indexes() const override;
    std::string description() const override { return m_description; }

    std::optional<Row> first() override;
    std::optional<Row> last() override;
    std::optional<Row> next(const Row& from) override;
    std::optional<Row> prior(const Row& from) override;
    std::optional<Row> byId(std::int64_t id) override;
    std::optional<Row> byKey(const std::string& firstName) override;
    void scan(const std::function<void(const Row&)>& visit) override;
    void refresh() override;

    void lockRecord(std::int64_t id) override;
    void unlockRecord(std::int64_t id) noexcept override;
    void keepLocksAlive() noexcept override;

    Row insert(std::vector<std::string> values) override;
    Row update(std::int64_t id, std::vector<std::string> values) override;
    Row updateAndUnlock(std::int64_t id, std::vector<std::string> values) override;
    void remove(std::int64_t id) override;
    std::unique_ptr<BulkLoad> startBulkLoad() override;

    std::optional<Row> locate(int field, const std::string& text, LocateOptions options) override;
    std::vector<Row> findByNumber(const std::string& number) override;
    std::unique_ptr<SyncLedger> syncLedger() override;
    std::map<std::int64_t, std::string> syncedCardUids() override;

    std::vector<std::string> check() override;

private:
    friend class ServerBulkLoad;

    ServerStore(std::unique_ptr<PgConnection> db, std::string description);
    static std::unique_ptr<PgConnection> connect(const std::string& conninfo,
                                                 PasswordList* passwords);

    void requireWritable() const;
    void requireLockTable() const;
    std::string takeLeaseSql(size_t first) const;
    std::vector<std::optional<std::string>> leaseParameters(std::int64_t id);
    void giveBackLease(std::int64_t id) noexcept;
    std::chrono::milliseconds renewalInterval() const;
    bool writeUnderLease(std::int64_t id, std::string write,
                         std::vector<std::optional<std::string>> params,
                         const std::optional<std::vector<std::string>>& seen);
    std::optional<std::vector<std::string>> storedValues(std::int64_t id);
    void explainMissedUpdate(std::int64_t id, const std::vector<std::string>& values);
    std::string unchangedSql(size_t firstParameter) const;
    template <typename Read> auto retried(Read read) -> decltype(read());
    std::string selectSql() const;
    void refuseNulCharacters(const std::vector<std::string>& values) const;
    std::vector<std::optional<std::string>>
    parameters(const std::vector<std::string>& values) const;
    Row readRow(const PgResult& result, int row) const;
    std::optional<Row> fetchOne(const std::string& sql,
                                const std::vector<std::optional<std::string>>& params);
    std::optional<Row> step(const Row& from, bool forward);
    std::optional<Row> locateOnce(int field, const std::string& text, LocateOptions options);
    std::optional<Row> firstWithKeyPrefix(const std::string& folded);
    static std::string keyRegionEnd(const std::string& reading);
    std::vector<std::optional<Row>> firstOfEachKeyRegion(const std::vector<std::string>& readings);
    std::optional<Row> firstInKeyRegion(const std::string& reading, const std::string& folded,
                                        std::string after);
    std::optional<Row> firstWithFoldedPrefix(int field, const std::string& folded);

    std::unique_ptr<PgConnection> m_db;
    std::unique_ptr<ServerLayout> m_layout;
    std::string m_description;
    std::string m_tableName;
    bool m_readOnly = false;
    std::string m_holder; // this store's name in the lock table
    // The records locked here, with their values as read when the lock was taken.
    std::map<std::int64_t, std::optional<std::vector<std::string>>> m_locked;
    std::chrono::steady_clock::time_point m_renewed; // when the leases were last taken or renewed
    // The record as the last lockRecord read it, for the data layer's read that follows, until
    // anything is written.
    std::optional<Row> m_justLocked;
    bool m_reading = false; // within a read that a lost session has it try again

    ReadAhead m_ahead;
};

} // namespace engine
