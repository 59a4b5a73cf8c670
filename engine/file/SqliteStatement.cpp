/*
 * Wraps one compiled SQL statement and hands SQLite's result codes to the connection's check(). A
 * run binds the parameters (numbered from 1), calls step() until it returns false, and reads the
 * columns (numbered from 0) between steps. reset() then makes the statement ready for another run,
 * so one compilation serves many.
 */
#include "SqliteStatement.h"

#include "SqliteConnection.h"

#include <sqlite3.h>

namespace engine {

SqliteStatement::SqliteStatement(SqliteConnection& connection, std::string_view sql)
    : m_connection(connection)
{
    // The length is passed, so sql needs no terminating zero. On failure SQLite leaves m_statement
    // null, so nothing is left to finalize if check() throws and the destructor does not run.
    int rc = sqlite3_prepare_v3(connection.handle(), sql.data(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr);
    connection.check(rc, sqlite3_errmsg(connection.handle()));
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

SqliteStatement& SqliteStatement::bindText(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so callers may pass a temporary string.
    m_connection.check(sqlite3_bind_text64(m_statement, index, text.data(), text.size(),
                                           SQLITE_TRANSIENT, SQLITE_UTF8),
                       "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bindBlob(int index, std::string_view bytes)
{
    m_connection.check(
        sqlite3_bind_blob64(m_statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT),
        "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bindInt64(int index, std::int64_t value)
{
    m_connection.check(sqlite3_bind_int64(m_statement, index, value), "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index)
{
    m_connection.check(sqlite3_bind_null(m_statement, index), "bind");
    return *this;
}

bool SqliteStatement::step()
{
    int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The statement's own error code is the one to report; reset before throwing so the failed
    // statement holds no lock.
    int code = sqlite3_extended_errcode(m_connection.handle());
    // Copied because reset() can overwrite the connection's message.
    std::string message = sqlite3_errmsg(m_connection.handle());
    reset();
    m_connection.check(code == SQLITE_OK ? rc : code, message);
    return false;
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
    // sqlite3_reset keeps the bindings; once cleared, a parameter not bound next time is NULL
    // instead of an old value.
    sqlite3_clear_bindings(m_statement);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::int64At(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

std::string SqliteStatement::textAt(int column) const
{
    // The text is fetched before its byte count: the conversion to UTF-8 can change the length.
    const unsigned char* text = sqlite3_column_text(m_statement, column);
    if (!text)
        return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(m_statement, column)));
}

std::string SqliteStatement::blobAt(int column) const
{
    const void* bytes = sqlite3_column_blob(m_statement, column);
    if (!bytes)
        return {};
    return std::string(static_cast<const char*>(bytes),
                       static_cast<size_t>(sqlite3_column_bytes(m_statement, column)));
}

} // namespace engine
