#pragma once

// The storage engine's view of one phone book table, whatever holds it. The data layer works
// through this interface only. Two stores implement it: TableFile, one SQLite file, and
// ServerStore, one table on a PostgreSQL server; StoreLocation says which one a program gets.
//
// Order: records are read in the order of their key field AD, ICU's Turkish order with ties
// broken by code point (see Collation; on a server, the server's ICU collation tr-x-icu gives
// it), any ties left broken by record id. A Row carries its key so that a step can continue
// from it.
//
// Others' changes: another program may change the table at any time. Steps may answer from rows
// read a little earlier; refresh() forgets everything read before it, so that afterwards every
// step, first(), last() and locate() sees the table as it is now, the rows that other programs
// added or changed standing in their place.
#include "PhoneBookFields.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    // Position in the table's order, with id as the tie-break: the file store's sort key, or on
    // a server the first name itself, which the server's collation orders.
    std::string key;
    std::vector<std::string> values; // one per field, NFC, cut to the field's size
};

struct OpenOptions {
    bool readOnly = false;
    // The file store keeps the file's locks until it is closed (SQLite's exclusive locking mode);
    // the server store has no such mode and ignores it.
    bool exclusive = false;
};

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;
};

class BulkLoad;
class SyncLedger;

class Store {
public:
    virtual ~Store() = default;

    virtual bool isReadOnly() const = 0;
    virtual const std::vector<FieldInfo>& fields() const = 0;
    virtual const std::vector<IndexInfo>& indexes() const = 0;
    // Names the table in messages: a file's path, or the table, database, host and port on a
    // server (never a password).
    virtual std::string description() const = 0;
    // Case-insensitive; -1 when absent.
    int fieldIndex(std::string_view name) const;

    virtual std::optional<Row> first() = 0;
    virtual std::optional<Row> last() = 0;
    virtual std::optional<Row> next(const Row& from) = 0;
    virtual std::optional<Row> prior(const Row& from) = 0;
    virtual std::optional<Row> byId(std::int64_t id) = 0;
    // The entry whose first name is exactly `firstName` (after NFC).
    virtual std::optional<Row> byKey(const std::string& firstName) = 0;
    // Every record in order, read in one pass (exports, copies).
    virtual void scan(const std::function<void(const Row&)>& visit) = 0;
    // The record at `from`'s place, or the one after it, or else the one before it.
    std::optional<Row> nearest(const Row& from);
    bool isEmpty() { return !first().has_value(); }
    // Forgets what was read before, and brings in what other programs changed meanwhile.
    virtual void refresh() = 0;

    // Edit locks, seen by every other user of the table. lockRecord throws the engine's
    // RecordLocked error when another holder has the record; unlockRecord never throws.
    virtual void lockRecord(std::int64_t id) = 0;
    virtual void unlockRecord(std::int64_t id) noexcept = 0;
    // Called now and then, every second or more often, while a record is locked (an edit is
    // open), on the thread that edits: a store whose locks run out unless renewed renews them
    // here when due. Never throws; a lock lost meanwhile refuses the write.
    virtual void keepLocksAlive() noexcept {}

    // Writes, each one durable transaction; values are normalised and cut to the field sizes
    // first. Each returns the stored row.
    virtual Row insert(std::vector<std::string> values) = 0;
    virtual Row update(std::int64_t id, std::vector<std::string> values) = 0;
    // update() of a record locked here, then unlockRecord(): the post of an edit. A store that can
    // do both in one step does; the lock is kept when the update fails.
    virtual Row updateAndUnlock(std::int64_t id, std::vector<std::string> values)
    {
        Row row = update(id, std::move(values));
        unlockRecord(id);
        return row;
    }
    virtual void remove(std::int64_t id) = 0; // a row already gone is no error
    // Many writes in one transaction (imports, copies, generated tables): all or nothing.
    virtual std::unique_ptr<BulkLoad> startBulkLoad() = 0;

    // The first record in key order whose field `field` matches `text`.
    virtual std::optional<Row> locate(int field, const std::string& text,
                                      LocateOptions options) = 0;
    // The same answer by walking the whole table in order and testing each record.
    std::optional<Row> locateByScan(int field, const std::string& text, LocateOptions options);
    // Every entry, in order, whose TELEFON1 or TELEFON2 is `number` however either is written
    // (see PhoneNumberKey). Served by the stores' number indexes where the table has them.
    virtual std::vector<Row> findByNumber(const std::string& number) = 0;

    // The book's sync bookkeeping, made where missing (the first sync); a writable book only.
    virtual std::unique_ptr<SyncLedger> syncLedger() = 0;

    // The store's own integrity checks; returns the problems found.
    virtual std::vector<std::string> check() = 0;
    // The version of the collator that made the stored order keys, where the store keeps such
    // keys itself (a file); empty where the server's collation orders the table.
    virtual std::string collatorVersion() { return {}; }
};

// Many writes in one transaction. Nothing is visible to others, and nothing stays, until
// commit(); a BulkLoad destroyed without commit() leaves the table as it was.
class BulkLoad {
public:
    virtual ~BulkLoad() = default;
    // Whether an entry with this first name (after NFC) is stored.
    virtual bool contains(const std::string& firstName) = 0;
    // Adds an entry; a first name already stored is the engine's KeyViolation.
    virtual void insert(std::vector<std::string> values) = 0;
    // Overwrites the stored entry that has the same first name.
    virtual void replace(std::vector<std::string> values) = 0;
    virtual void commit() = 0;
};

} // namespace engine
