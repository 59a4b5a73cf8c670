/*
 * Opens a real transaction, or a savepoint when the connection is already inside one, and undoes
 * it on destruction unless commit() succeeded.
 */
#include "SqliteTransaction.h"

#include "SqliteConnection.h"

#include <sqlite3.h>

namespace engine {

namespace {

// ROLLBACK TO and RELEASE act on the newest savepoint of a name, so one name serves at every
// nesting depth.
constexpr const char* kSavepoint = "_pelinta_nested";

} // namespace

SqliteTransaction::SqliteTransaction(SqliteConnection& connection, Kind kind)
    : m_connection(connection), m_nested(sqlite3_get_autocommit(connection.handle()) == 0)
{
    if (m_nested)
        m_connection.execute(std::string("SAVEPOINT ") + kSavepoint);
    else
        m_connection.execute(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

SqliteTransaction::~SqliteTransaction()
{
    if (!m_open)
        return;
    if (!m_nested) {
        m_connection.rollback();
        return;
    }
    // A savepoint that cannot even be rolled back leaves the enclosing transaction to fail.
    sqlite3_exec(m_connection.handle(), "ROLLBACK TO _pelinta_nested; RELEASE _pelinta_nested",
                 nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit()
{
    m_connection.execute(m_nested ? std::string("RELEASE ") + kSavepoint : std::string("COMMIT"));
    // Set last: if execute() throws, the destructor still rolls back.
    m_open = false;
}

} // namespace engine
