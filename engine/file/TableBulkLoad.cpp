#include "TableBulkLoad.h"

#include "Collation.h"
#include "EngineError.h"
#include "KeyUpkeep.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "TableFile.h"
#include "TableSchema.h"

namespace engine {
namespace {

// Enough page cache to keep most of the key index's pages in memory during a load of a million
// rows, and small enough to keep the process lean.
constexpr int kLoadCacheKb = 16384;
constexpr int kNormalCacheKb = 2000; // SQLite's own default

} // namespace

TableBulkLoad::TableBulkLoad(TableFile& file)
    : m_file(file), m_transaction(*file.m_db, SqliteTransaction::Kind::Write)
{
    SqliteConnection& db = *m_file.m_db;
    const TableLayout& layout = *m_file.m_layout;
    if (layout.keyField < 0)
        throw engineError(Status::NotATable, m_file.description());
    db.setCacheSizeQuietly(-kLoadCacheKb);
    m_find = std::make_unique<SqliteStatement>(
        db, "SELECT _id FROM " + layout.quotedTable() + " WHERE " +
                sqlIdentifier(layout.fields[static_cast<size_t>(layout.keyField)].name) + " = ?1");
    // No other program can write while the load holds the write lock: no row needs the
    // triggers until it commits.
    TableSchema::dropEngineTriggers(db, layout);
    if (!m_file.isEmpty())
        return;
    for (const std::string& index : layout.engineIndexes)
        db.execute("DROP INDEX " + sqlIdentifier(index));
    m_indexesDropped = true;
}

TableBulkLoad::~TableBulkLoad()
{
    m_find.reset();
    // Rolled back (when not committed) by the transaction; the cache goes back either way.
    m_file.m_db->setCacheSizeQuietly(-kNormalCacheKb);
}

std::optional<std::int64_t> TableBulkLoad::idOf(const std::string& firstName)
{
    const TableLayout& layout = *m_file.m_layout;
    std::string key = Collation::truncated(
        Collation::normalized(firstName),
        static_cast<size_t>(layout.fields[static_cast<size_t>(layout.keyField)].size));
    SqliteStatement::Scope scope(*m_find);
    m_find->bindText(1, key);
    if (!m_find->step())
        return std::nullopt;
    return m_find->int64At(0);
}

bool TableBulkLoad::contains(const std::string& firstName)
{
    return idOf(firstName).has_value();
}

void TableBulkLoad::insert(std::vector<std::string> values)
{
    m_file.insert(std::move(values));
}

void TableBulkLoad::replace(std::vector<std::string> values)
{
    const TableLayout& layout = *m_file.m_layout;
    values = layout.prepared(std::move(values));
    std::optional<std::int64_t> id = idOf(values[static_cast<size_t>(layout.keyField)]);
    if (!id)
        throw engineError(Status::RecordDeleted, m_file.description());
    m_file.update(*id, std::move(values));
}

// The statements that name these indexes are prepared again on their next use. SQLite builds an
// index by sorting its keys, and sorts a tenth faster in runs spilled to a temporary file than
// in one run kept in memory, as the connection's temp_store=MEMORY would have it.
void TableBulkLoad::buildIndexes()
{
    SqliteConnection& db = *m_file.m_db;
    db.setTempStoreInMemoryQuietly(false);
    db.execute(TableSchema::engineIndexesSql(*m_file.m_layout));
    db.setTempStoreInMemoryQuietly(true);
}

void TableBulkLoad::commit()
{
    if (m_indexesDropped)
        buildIndexes();
    m_file.m_db->execute(TableSchema::engineTriggersSql(*m_file.m_layout));
    m_transaction.commit();
}

} // namespace engine
