/*
 * Writes through the store's own insert and update while a transaction begun in the constructor
 * holds them together; destroying the load without commit() rolls them back.
 */
#include "ServerBulkLoad.h"

#include "EngineError.h"
#include "PgConnection.h"
#include "ServerSchema.h"
#include "ServerStore.h"

namespace engine {

ServerBulkLoad::ServerBulkLoad(ServerStore& store)
    : m_store(store), m_transaction(*store.m_db, PgTransaction::Kind::Write)
{
}

ServerBulkLoad::~ServerBulkLoad() = default;

bool ServerBulkLoad::contains(const std::string& firstName)
{
    return m_store.byKey(firstName).has_value();
}

void ServerBulkLoad::insert(std::vector<std::string> values)
{
    m_store.insert(std::move(values));
}

void ServerBulkLoad::replace(std::vector<std::string> values)
{
    const ServerLayout& layout = *m_store.m_layout;
    // Prepared before the lookup, so that the stored row is sought by the key in its prepared
    // form; update() prepares the values once more.
    values = layout.prepared(std::move(values));
    std::optional<Row> stored = m_store.byKey(values[static_cast<size_t>(layout.keyField)]);
    if (!stored)
        throw engineError(Status::RecordDeleted, m_store.description());
    m_store.update(stored->id, std::move(values));
}

void ServerBulkLoad::commit()
{
    m_transaction.commit();
}

} // namespace engine
