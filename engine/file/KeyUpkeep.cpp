/*
 * Finds rows whose _key is NULL and gives them their place in the order, either in the file or in
 * memory. reconcile() probes for one such row, then tries rebuild(); when the connection may not
 * write, or the write fails for a passing reason, loadHeldRows() fills m_held instead. m_held must
 * stay sorted by keyLess, since heldAfter() searches it by halving.
 */
#include "KeyUpkeep.h"

#include "Collation.h"
#include "EngineError.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"
#include "TableSchema.h"

#include <algorithm>

namespace engine {
namespace {

// Bounds how many rows rebuild() holds in memory at once. 25000 matching rows are read as 10000,
// 10000 and 5000; a fourth, empty read ends the loop.
constexpr int kRebuildBatch = 10000;

// Failures that only mean "not now": the rows stay stale in the file and are held in memory.
bool mayWaitForLater(const EngineError& error)
{
    switch (error.status()) {
    case Status::Busy:
    case Status::ReadOnly:
    case Status::DiskFull:
    case Status::IoError:
        return true;
    default:
        return false;
    }
}

} // namespace

// std::string compares bytes as unsigned, as SQLite compares blobs, so this order agrees with that
// of the stored keys. The id makes it strict between rows with equal keys.
bool keyLess(const Row& a, const Row& b)
{
    if (a.key != b.key)
        return a.key < b.key;
    return a.id < b.id;
}

KeyUpkeep::KeyUpkeep(SqliteConnection& db, const TableLayout& layout, bool writable)
    : m_db(db), m_layout(layout), m_writable(writable)
{
}

bool KeyUpkeep::anyStale()
{
    // The order index holds the NULL keys first: one probe answers.
    SqliteStatement stale(m_db, "SELECT 1 FROM " + m_layout.quotedTable() +
                                    " WHERE _key IS NULL LIMIT 1");
    SqliteStatement::Scope scope(stale);
    return stale.step();
}

void KeyUpkeep::reconcile()
{
    // The list is built afresh on each call, so a row repaired in the file meanwhile does not
    // linger here.
    m_held.clear();
    if (!anyStale())
        return;
    if (m_writable) {
        try {
            rebuild("_key IS NULL");
            return;
        } catch (const EngineError& error) {
            // Any other failure, such as Corrupt, reaches the caller rather than being hidden
            // behind rows held in memory.
            if (!mayWaitForLater(error))
                throw;
        }
    }
    loadHeldRows();
}

void KeyUpkeep::rebuildAll()
{
    m_held.clear();
    rebuild("1");
}

void KeyUpkeep::loadHeldRows()
{
    SqliteStatement select(m_db, "SELECT " + m_layout.selectColumns() + " FROM " +
                                     m_layout.quotedTable() + " WHERE _key IS NULL");
    SqliteStatement::Scope scope(select);
    while (select.step())
        m_held.push_back(m_layout.readRow(select));
    // Sorting happens here because SQL has only NULL keys to order these rows by.
    std::sort(m_held.begin(), m_held.end(), keyLess);
}

void KeyUpkeep::forget(std::int64_t id)
{
    std::erase_if(m_held, [id](const Row& row) { return row.id == id; });
}

// `from` itself is never returned and need not be held. With keys B and D held, C gives D forward
// and B backward, while D gives nothing forward and B backward.
std::optional<Row> KeyUpkeep::heldAfter(const Row& from, bool forward) const
{
    if (forward) {
        auto found = std::upper_bound(m_held.begin(), m_held.end(), from, keyLess);
        return found == m_held.end() ? std::nullopt : std::optional<Row>(*found);
    }
    auto found = std::lower_bound(m_held.begin(), m_held.end(), from, keyLess);
    return found == m_held.begin() ? std::nullopt : std::optional<Row>(*std::prev(found));
}

void KeyUpkeep::rebuild(const char* condition)
{
    const std::string table = m_layout.quotedTable();
    SqliteStatement select(m_db, "SELECT " + m_layout.selectColumns() + " FROM " + table +
                                     " WHERE (" + condition + ") AND _id > ?1 ORDER BY _id LIMIT " +
                                     std::to_string(kRebuildBatch));
    std::string assignments = "_key = ?1";
    int n = 1;
    // Numbers the parameters as the loop below binds them: with two folded fields, ?1 is the key,
    // ?2 and ?3 the folds and ?4 the id.
    for (int field : m_layout.foldedFields)
        assignments +=
            ", " + sqlIdentifier(m_layout.foldColumn(field)) + " = ?" + std::to_string(++n);
    const int idIndex = n + 1;
    SqliteStatement update(m_db, "UPDATE " + table + " SET " + assignments + " WHERE _id = ?" +
                                     std::to_string(idIndex));
    SqliteTransaction transaction(m_db, SqliteTransaction::Kind::Write);
    // Paging goes by id, not by the condition: under rebuildAll()'s condition "1" an updated row
    // still matches, and only the growing `after` keeps it from being read again.
    for (std::int64_t after = INT64_MIN;;) {
        std::vector<Row> batch;
        {
            SqliteStatement::Scope scope(select);
            select.bindInt64(1, after);
            while (select.step())
                batch.push_back(m_layout.readRow(select));
        }
        if (batch.empty())
            break;
        // A torn b-tree can hand back rows out of order or rows that cannot be found again by
        // their id; without these checks such a file keeps this loop going for ever.
        if (batch.back().id <= after)
            throw engineError(Status::Corrupt, m_db.file().string());
        for (const Row& row : batch) {
            SqliteStatement::Scope scope(update);
            update.bindBlob(1, m_layout.keyOf(row.values));
            int index = 1;
            for (int field : m_layout.foldedFields)
                update.bindText(++index, Collation::folded(row.values[static_cast<size_t>(field)]));
            update.bindInt64(idIndex, row.id);
            update.step();
            // SQLite counts only rows the UPDATE itself changed, not those changed by triggers, so
            // a row found by its id gives exactly 1.
            if (m_db.changes() != 1)
                throw engineError(Status::Corrupt, m_db.file().string());
        }
        after = batch.back().id;
    }
    transaction.commit();
}

} // namespace engine
