/*
 * Begins a transaction on construction and rolls it back on destruction unless commit() was
 * called.
 */
#include "PgTransaction.h"

#include "PgConnection.h"

namespace engine {

PgTransaction::PgTransaction(PgConnection& connection, Kind kind) : m_connection(connection)
{
    m_connection.execScript(
        kind == Kind::Snapshot ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
}

PgTransaction::~PgTransaction()
{
    if (!m_open)
        return;
    try {
        m_connection.execScript("ROLLBACK");
    } catch (...) {
        // A lost connection has rolled the transaction back already.
    }
}

void PgTransaction::commit()
{
    // Cleared before the statement is sent, so a COMMIT that throws is not followed by a ROLLBACK.
    m_open = false;
    m_connection.execScript("COMMIT");
}

} // namespace engine
