#include "SqliteConnection.h"

#include "EngineError.h"

#include <sqlite3.h>

namespace engine {
namespace {

Status statusFor(int extendedCode)
{
    // Key violations are told apart by the full extended code, because the low byte is the same
    // for every kind of constraint failure.
    switch (extendedCode) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        return Status::KeyViolation;
    }
    // The low byte is the primary code: SQLITE_IOERR_READ is 266, and 266 & 0xFF is 10,
    // SQLITE_IOERR.
    switch (extendedCode & 0xFF) {
    case SQLITE_FULL:
        return Status::DiskFull;
    case SQLITE_IOERR:
        return Status::IoError;
    case SQLITE_CORRUPT:
        return Status::Corrupt;
    case SQLITE_NOTADB:
        return Status::NotATable;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Status::Busy;
    case SQLITE_READONLY:
        return Status::ReadOnly;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return Status::AccessDenied;
    }
    return Status::Internal;
}

} // namespace

SqliteConnection::SqliteConnection(const std::filesystem::path& file, Mode mode) : m_file(file)
{
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new database. NOMUTEX means two
    // threads must not use this connection at the same time.
    int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    int rc = sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and the destructor does not
        // run after a constructor throws, so it is closed here.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw engineError(statusFor(rc), file.string(), rc);
    }
    sqlite3_extended_result_codes(m_db, 1);
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_close_v2(m_db);
}

int SqliteConnection::check(int rc, std::string_view what) const
{
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE)
        return rc;
    // SQLite's own wording helps only where we have no status of our own for the failure.
    Status status = statusFor(rc);
    std::string context = m_file.string();
    if (status == Status::Internal && !what.empty())
        context += std::string(" (") + std::string(what) + ")";
    throw engineError(status, std::move(context), rc);
}

void SqliteConnection::execute(std::string_view sql)
{
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    std::string text(sql);
    int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr);
    check(rc, sqlite3_errmsg(m_db));
}

void SqliteConnection::rollback() noexcept
{
    // Autocommit is off only inside a transaction; outside one, ROLLBACK would itself be an error.
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// A positive size counts pages, a negative one KiB: -2000 asks for about 2 MB.
void SqliteConnection::setCacheSizeQuietly(int size) noexcept
{
    std::string pragma = "PRAGMA cache_size = " + std::to_string(size);
    sqlite3_exec(m_db, pragma.c_str(), nullptr, nullptr, nullptr);
}

void SqliteConnection::setTempStoreInMemoryQuietly(bool inMemory) noexcept
{
    sqlite3_exec(m_db, inMemory ? "PRAGMA temp_store = MEMORY" : "PRAGMA temp_store = DEFAULT",
                 nullptr, nullptr, nullptr);
}

long long SqliteConnection::changes() const
{
    return sqlite3_changes64(m_db);
}

long long SqliteConnection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

} // namespace engine
