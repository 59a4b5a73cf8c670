/*
 * Finds the first row in key order whose field begins with a folded text, using statements
 * prepared once for the indexes the layout reports. The searches walk ids, keys and at most one
 * field, and fetch the full row by id only for the winner. Ask canSearch before firstWithPrefix,
 * because the range and order statements exist only when their indexes do. The layout and
 * connection are held by reference and must outlive the object.
 */
#include "TableSearch.h"

#include "Collation.h"
#include "KeyUpkeep.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"
#include "TableSchema.h"

#include <algorithm>

namespace engine {
namespace {

// Readings double with every I-letter varied; past this many, the rest of the text is left to
// the match test.
constexpr size_t kMaxVariedLetters = 5;
// Rows each walk takes before the other has its turn.
constexpr int kTurn = 32;

// Folds only the value, so the prefix must be folded already. A value shorter than the prefix
// fails: "al" does not begin with "ali".
bool beginsWith(const std::string& value, const std::string& folded)
{
    std::string subject = Collation::folded(value);
    return subject.compare(0, folded.size(), folded) == 0;
}

// The smallest text greater than every text that begins with `prefix`: no UTF-8 byte is 0xF5
// or above.
std::string prefixUpperBound(const std::string& prefix)
{
    return prefix + "\xF5";
}

struct Candidate {
    std::int64_t id = 0;
    std::string key;

    // Must agree with ORDER BY _key, _id. It does, because std::string compares bytes as unsigned,
    // as SQLite does for blobs. A different order here would pick the wrong row between ranges.
    bool before(const Candidate& other) const
    {
        return key != other.key ? key < other.key : id < other.id;
    }
};

} // namespace

TableSearch::TableSearch(SqliteConnection& db, const TableLayout& layout)
    : m_db(db), m_layout(layout)
{
    const std::string table = layout.quotedTable();
    m_byId = std::make_unique<SqliteStatement>(db, "SELECT " + layout.selectColumns() + " FROM " +
                                                       table + " WHERE _id = ?1");
    // Preparing a statement with INDEXED BY fails if the index is missing, so its presence is
    // tested first and the pointer otherwise stays null.
    if (layout.keyField >= 0 && layout.hasIndex(layout.orderIndex())) {
        m_keyRange = std::make_unique<SqliteStatement>(
            db, "SELECT _id, _key, " +
                    sqlIdentifier(layout.fields[static_cast<size_t>(layout.keyField)].name) +
                    " FROM " + table + " INDEXED BY " + sqlIdentifier(layout.orderIndex()) +
                    " WHERE _key >= ?1 AND _key < ?2 ORDER BY _key, _id");
    }
    for (int field : layout.foldedFields) {
        // Each of the two walks needs its own index, so a field lacking either is skipped. The
        // loop ends at the first field that has both.
        if (!layout.hasIndex(layout.foldIndex(field)) || !layout.hasIndex(layout.orderIndex()))
            continue;
        m_foldField = field;
        const std::string column = sqlIdentifier(layout.foldColumn(field));
        m_inOrder = std::make_unique<SqliteStatement>(
            db, "SELECT _id, _key, " +
                    sqlIdentifier(layout.fields[static_cast<size_t>(field)].name) + " FROM " +
                    table + " INDEXED BY " + sqlIdentifier(layout.orderIndex()) +
                    " WHERE _key IS NOT NULL ORDER BY _key, _id");
        // A stale row's fold may be out of date: stale rows are searched in memory instead.
        m_foldRange = std::make_unique<SqliteStatement>(
            db, "SELECT _id, _key FROM " + table + " INDEXED BY " +
                    sqlIdentifier(layout.foldIndex(field)) + " WHERE " + column + " >= ?1 AND " +
                    column + " < ?2 AND _key IS NOT NULL");
        break;
    }
}

TableSearch::~TableSearch() = default;

bool TableSearch::canSearch(int field) const
{
    if (field == m_layout.keyField)
        return m_keyRange != nullptr;
    return field == m_foldField;
}

// The read transaction spans both the walk and the fetch by id, so another program cannot change
// or delete the winning row in between.
std::optional<Row> TableSearch::firstWithPrefix(int field, const std::string& folded)
{
    SqliteTransaction snapshot(m_db, SqliteTransaction::Kind::Read);
    std::optional<Row> found =
        field == m_layout.keyField ? firstNameWithPrefix(folded) : foldedFieldWithPrefix(folded);
    snapshot.commit();
    return found;
}

// The row is built while the statement still stands on it, before the scope ends.
std::optional<Row> TableSearch::byId(std::int64_t id)
{
    SqliteStatement::Scope scope(*m_byId);
    m_byId->bindInt64(1, id);
    if (!m_byId->step())
        return std::nullopt;
    return m_layout.readRow(*m_byId);
}

std::optional<Row> TableSearch::firstNameWithPrefix(const std::string& folded)
{
    std::optional<Candidate> best;
    for (const std::string& reading : Collation::dotReadings(folded, kMaxVariedLetters)) {
        auto [lower, upper] = Collation::instance().primaryPrefixRange(reading);
        SqliteStatement::Scope scope(*m_keyRange);
        m_keyRange->bindBlob(1, lower).bindBlob(2, upper);
        while (m_keyRange->step()) {
            Candidate row{m_keyRange->int64At(0), m_keyRange->blobAt(1)};
            // Rows of a range arrive in key order, so once one is not before the best, no later
            // one can be. If the best key is 5 and this range holds 3 and 6, then 3 is tested and
            // 6 ends the walk.
            if (best && !row.before(*best))
                break;
            // The test uses the search text itself, not the reading that produced the range. The
            // first match is the smallest in its range, so the walk stops there.
            if (beginsWith(m_keyRange->textAt(2), folded)) {
                best = row;
                break;
            }
        }
    }
    return best ? byId(best->id) : std::nullopt;
}

// With 40 matches in the fold index and the first match at row 1000 of the table, the turns go 32
// ordered rows, 32 fold rows, 32 ordered, then the last 8 fold rows, and the answer is known after
// 64 ordered rows. A table of fewer than 32 keyed rows is settled by the ordered walk alone.
std::optional<Row> TableSearch::foldedFieldWithPrefix(const std::string& folded)
{
    SqliteStatement::Scope orderScope(*m_inOrder);
    SqliteStatement::Scope rangeScope(*m_foldRange);
    m_foldRange->bindText(1, folded).bindText(2, prefixUpperBound(folded));
    std::optional<Candidate> firstOfRange;
    for (;;) {
        for (int n = 0; n < kTurn; ++n) {
            if (!m_inOrder->step())
                return std::nullopt; // the whole table walked: nothing matches
            if (beginsWith(m_inOrder->textAt(2), folded))
                return byId(m_inOrder->int64At(0));
        }
        for (int n = 0; n < kTurn; ++n) {
            // The fold index is not in key order, so its smallest candidate is the answer only
            // once the range is exhausted.
            if (!m_foldRange->step())
                return firstOfRange ? byId(firstOfRange->id) : std::nullopt;
            Candidate row{m_foldRange->int64At(0), m_foldRange->blobAt(1)};
            if (!firstOfRange || row.before(*firstOfRange))
                firstOfRange = row;
        }
    }
}

} // namespace engine
