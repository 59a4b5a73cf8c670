#pragma once

// What a phone book keeps to be synced with an address book elsewhere (a CardDAV server), kept in
// the book itself so that it is written in the same transaction as the entries:
//  * a log of the entries that changed, filled by triggers in the book whoever writes it: this
//    program, pelinta-table, the sqlite3 shell or psql;
//  * the state of the last sync: for every synced entry its card's address (href), UID, ETag and
//    text as the server gave them, and the entry's values as they were synced;
//  * a few settings (the address book's URL, its sync token).
// The log and the state are made by the first sync; a book never synced carries none of them.
//
// A sync reads the log and the state, talks to the server, and then writes everything in one
// transaction that holds other writers of the book off (begin() to commit()). Entries are written
// in it through the store's own insert, update and remove.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct SyncedCard {
    std::int64_t entry = 0; // the entry's record id
    std::string href;
    std::string uid;
    std::string etag;
    std::string card;                // the card's text as the server last gave it
    std::vector<std::string> values; // the entry's four fields as last synced
};

class SyncLedger {
public:
    virtual ~SyncLedger() = default;

    virtual std::string setting(const std::string& name) = 0;
    virtual std::vector<SyncedCard> cards() = 0;
    // The entries logged as changed, oldest first, each once; `end` is set to the position the
    // log was read up to.
    virtual std::vector<std::int64_t> changedEntries(std::int64_t& end) = 0;

    // Starts the transaction that ends the sync.
    virtual void begin() = 0;
    // Entries logged after `end`: changed by others since the sync read the log.
    virtual std::vector<std::int64_t> changedAfter(std::int64_t end) = 0;
    virtual void putCard(const SyncedCard& card) = 0;
    virtual void dropCard(std::int64_t entry) = 0;
    virtual void setSetting(const std::string& name, const std::string& value) = 0;
    // Consumes the log up to `end` and what this transaction's own writes logged (they are the
    // sync's, nothing to send back), but for the entries in `keep`, which stay logged as changed
    // for the next sync; then commits.
    virtual void commit(std::int64_t end, const std::vector<std::int64_t>& keep) = 0;
    // Ends the transaction without keeping anything; never throws.
    virtual void rollback() noexcept = 0;
};

} // namespace engine
