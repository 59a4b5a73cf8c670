#include "PgTransaction.h"

#include "PgConnection.h"

namespace engine {

PgTransaction::PgTransaction(PgConnection& connection, Kind kind) : m_connection(connection)
{
    m_connection.execScript(
        kind == Kind::Snapshot ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
    m_connection.setInTransaction(true);
}

PgTransaction::~PgTransaction()
{
    if (!m_open)
        return;
    m_connection.setInTransaction(false);
    if (m_connection.isLost())
        return; // the server rolled the transaction back when the connection went
    try {
        m_connection.execScript("ROLLBACK");
    } catch (...) {
        // A lost connection has rolled the transaction back already.
    }
}

// A COMMIT whose connection is lost is never sent again on a new one: there it would commit
// nothing and report success.
void PgTransaction::commit()
{
    m_connection.execScript("COMMIT");
    m_open = false;
    m_connection.setInTransaction(false);
}

} // namespace engine
