#pragma once

// Keys of rows that other programs wrote. The engine derives each row's order key and folded
// surname from its text; a program that changes the file with plain SQL cannot, and the table's
// triggers mark such rows stale (NULL key) instead. Left alone, a stale row would stand first in
// the order and escape every search.
//
// KeyUpkeep finds the stale rows at every opening and every refresh. On a writable file it
// derives their keys in the file, in one transaction; where it may not write (a read-only
// opening, or another program holding the write lock), it keeps them in memory, keyed, and the
// table merges them into its steps and searches. Nothing is written to a file opened read-only.
#include "Store.h"

#include <optional>
#include <vector>

namespace engine {

class SqliteConnection;
struct TableLayout;

class KeyUpkeep {
public:
    KeyUpkeep(SqliteConnection& db, const TableLayout& layout, bool writable);

    // Brings in the rows that other programs added or changed since the last call.
    void reconcile();
    // Derives every row's keys again (the collator changed); writable files only.
    void rebuildAll();

    // The stale rows held in memory, in key order; empty once they are repaired in the file.
    const std::vector<Row>& heldRows() const { return m_held; }
    // The engine rewrote or removed row `id`: it is no longer held.
    void forget(std::int64_t id);
    // The held row that follows (or precedes) `from` in key order.
    std::optional<Row> heldAfter(const Row& from, bool forward) const;

private:
    bool anyStale();
    void rebuild(const char* condition);
    void loadHeldRows();

    SqliteConnection& m_db;
    const TableLayout& m_layout;
    bool m_writable;
    std::vector<Row> m_held;
};

// Key order: by key, then by id.
bool keyLess(const Row& a, const Row& b);

} // namespace engine
