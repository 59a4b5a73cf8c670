#include "ServerBulkLoad.h"

#include "EngineError.h"
#include "PgConnection.h"
#include "ServerSchema.h"
#include "ServerStore.h"

namespace engine {
namespace {

// Parameters are numbered straight through, row by row: two columns and two rows give ($1, $2),
// ($3, $4). sendBatch() must flatten its values in that same order.
std::string insertSql(const ServerLayout& layout, size_t rows)
{
    std::string sql = "INSERT INTO " + layout.table + " (";
    for (size_t i = 0; i < layout.columns.size(); ++i)
        sql += (i ? ", " : "") + layout.columns[i];
    sql += ") VALUES ";
    size_t parameter = 0;
    for (size_t row = 0; row < rows; ++row) {
        sql += row ? ", (" : "(";
        for (size_t i = 0; i < layout.columns.size(); ++i)
            sql += (i ? ", $" : "$") + std::to_string(++parameter);
        sql += ")";
    }
    return sql;
}

} // namespace

ServerBulkLoad::ServerBulkLoad(ServerStore& store)
    : m_store(store), m_transaction(*store.m_db, PgTransaction::Kind::Write)
{
    m_batch.reserve(kBatchRows);
}

ServerBulkLoad::~ServerBulkLoad() = default;

// The name goes through the same preparation as a whole row, so that it compares equal to the keys
// insert() put in m_batchKeys.
std::string ServerBulkLoad::preparedKey(const std::string& firstName) const
{
    const ServerLayout& layout = *m_store.m_layout;
    std::vector<std::string> values(layout.fields.size());
    values[static_cast<size_t>(layout.keyField)] = firstName;
    return layout.prepared(std::move(values))[static_cast<size_t>(layout.keyField)];
}

bool ServerBulkLoad::contains(const std::string& firstName)
{
    const std::string key = preparedKey(firstName);
    return m_batchKeys.contains(key) || isStored(key);
}

bool ServerBulkLoad::isStored(const std::string& key)
{
    if (!m_storedKeys && ++m_lookups <= kLookupsBeforeLoadingKeys)
        return m_store.byKey(key).has_value();
    if (!m_storedKeys) {
        const ServerLayout& layout = *m_store.m_layout;
        PgResult stored =
            m_store.m_db->exec("SELECT " + layout.keyColumn() + " FROM " + layout.table);
        m_storedKeys.emplace();
        m_storedKeys->reserve(static_cast<size_t>(stored.rows()));
        for (int i = 0; i < stored.rows(); ++i)
            m_storedKeys->insert(stored.text(i, 0));
    }
    return m_storedKeys->contains(key);
}

void ServerBulkLoad::insert(std::vector<std::string> values)
{
    const ServerLayout& layout = *m_store.m_layout;
    values = layout.prepared(std::move(values));
    if (!m_batchKeys.insert(values[static_cast<size_t>(layout.keyField)]).second)
        throw engineError(Status::KeyViolation, m_store.description());
    m_batch.push_back(std::move(values));
    if (m_batch.size() == kBatchRows)
        sendBatch();
}

void ServerBulkLoad::replace(std::vector<std::string> values)
{
    // The entry to replace may still be waiting in the batch.
    sendBatch();
    const ServerLayout& layout = *m_store.m_layout;
    values = layout.prepared(std::move(values));
    std::optional<Row> stored = m_store.byKey(values[static_cast<size_t>(layout.keyField)]);
    if (!stored)
        throw engineError(Status::RecordDeleted, m_store.description());
    m_store.update(stored->id, std::move(values));
}

void ServerBulkLoad::sendBatch()
{
    if (m_batch.empty())
        return;
    const ServerLayout& layout = *m_store.m_layout;
    std::vector<std::optional<std::string>> params;
    params.reserve(m_batch.size() * layout.columns.size());
    for (const std::vector<std::string>& values : m_batch) {
        for (std::optional<std::string>& param : m_store.parameters(values))
            params.push_back(std::move(param));
    }
    if (m_batch.size() == kBatchRows && m_insertSql.empty())
        m_insertSql = insertSql(layout, kBatchRows);
    m_store.m_db->exec(
        m_batch.size() == kBatchRows ? m_insertSql : insertSql(layout, m_batch.size()), params);
    m_batch.clear();
    if (m_storedKeys)
        m_storedKeys->merge(m_batchKeys);
    m_batchKeys.clear();
}

void ServerBulkLoad::commit()
{
    sendBatch();
    m_transaction.commit();
    // Rows read ahead before the commit may lack the entries just stored between them.
    m_store.m_ahead.clear();
}

} // namespace engine
