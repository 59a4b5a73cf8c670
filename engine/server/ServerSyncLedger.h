#pragma once

// A server table's sync bookkeeping (see SyncLedger), in tables beside it, named after it:
//   <table>_sync_log       seq (growing), entry: one line per insert, change of a field, delete
//   <table>_sync_cards     entry, href, uid, etag, card, and the four fields as synced
//   <table>_sync_settings  name, value
// The log is filled by a trigger whose function runs with its owner's rights, so that every role
// that may write the phone book logs its changes without rights on the log. The transaction
// that ends a sync locks the phone book against other writers, so between begin() and commit()
// the log grows by this sync's writes only.
#include "SyncLedger.h"

#include <memory>

namespace engine {

class PgConnection;
class PgTransaction;
struct ServerLayout;

class ServerSyncLedger : public SyncLedger {
public:
    ServerSyncLedger(PgConnection& db, const std::string& tableName, const ServerLayout& layout);
    ~ServerSyncLedger() override;

    std::string setting(const std::string& name) override;
    std::vector<SyncedCard> cards() override;
    std::vector<std::int64_t> changedEntries(std::int64_t& end) override;

    void begin() override;
    std::vector<std::int64_t> changedAfter(std::int64_t end) override;
    void putCard(const SyncedCard& card) override;
    void dropCard(std::int64_t entry) override;
    void setSetting(const std::string& name, const std::string& value) override;
    void commit(std::int64_t end, const std::vector<std::int64_t>& keep) override;
    void rollback() noexcept override;

private:
    // `function` and `trigger` name the log's trigger function (schema-qualified) and trigger.
    void makeWhereMissing(const ServerLayout& layout, const std::string& function,
                          const std::string& trigger);
    std::int64_t logEnd();

    PgConnection& m_db;
    std::string m_table; // quoted
    std::string m_log, m_cards, m_settings;
    std::unique_ptr<PgTransaction> m_transaction;
    std::int64_t m_ownWritesAfter = 0;
    std::string m_linesRead = "{}"; // the log lines changedEntries read, as an SQL array
};

} // namespace engine
