#pragma once

// A phone book file's sync bookkeeping (see SyncLedger), in tables beside the phone book's:
//   pelinta_sync_log       seq (growing), entry: one line per insert, change of a field, delete
//   pelinta_sync_cards     entry, href, uid, etag, card, and the four fields as synced
//   pelinta_sync_settings  name, value
// and three triggers on the phone book's table that fill the log. A write transaction takes the
// file's write lock, so between begin() and commit() the log grows by this sync's writes only.
//
// SQLite gives a new row the id of the last one removed, so an entry removed and another added
// before the next sync would share an id, and the new person would take over the old one's card
// (e-mails, photo and all). The removal's trigger therefore moves a removed entry's card to the
// entry's negated id and logs both ids: the card is then one whose entry is gone, deleted by the
// next sync, and an entry added under the old id is a new one with no card.

#include "SyncLedger.h"

#include <memory>

namespace engine {

class SqliteConnection;
class SqliteStatement;
class SqliteTransaction;
class TableFile;

class TableSyncLedger : public SyncLedger {
public:
    explicit TableSyncLedger(TableFile& file);
    ~TableSyncLedger() override;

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
    void makeWhereMissing();
    void replaceOldRemovalTrigger();
    std::int64_t logEnd();

    TableFile& m_file;
    SqliteConnection& m_db;
    std::unique_ptr<SqliteTransaction> m_transaction;
    std::unique_ptr<SqliteStatement> m_putCard; // prepared once: a sync may put 10,000 cards
    std::int64_t m_ownWritesAfter = 0;
};

} // namespace engine
