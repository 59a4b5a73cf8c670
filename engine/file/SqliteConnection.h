#pragma once

// A thin owner of one SQLite connection. Every SQLite result code passes through check(), the one
// place where SQLite's errors become the engine's statuses.
#include <filesystem>
#include <string>
#include <string_view>

struct sqlite3;

namespace engine {

class SqliteConnection {
public:
    enum class Mode { ReadOnly, ReadWrite };

    SqliteConnection(const std::filesystem::path& file, Mode mode);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* handle() const { return m_db; }
    const std::filesystem::path& file() const { return m_file; }

    // Runs statements that return no rows we need.
    void execute(std::string_view sql);
    // Ends the open transaction, if any, without keeping its changes. Never throws: it runs on
    // the way out of a failed operation, whose error is the one to report; SQLite rolls back on
    // its own when even this fails.
    void rollback() noexcept;
    // Sets the page cache's size (as PRAGMA cache_size takes it); a failure only costs speed,
    // so it is not reported.
    void setCacheSizeQuietly(int size) noexcept;
    // Keeps temporary files in memory, or in files (SQLite's default); a failure, such as a
    // temporary table in use, only costs speed.
    void setTempStoreInMemoryQuietly(bool inMemory) noexcept;
    long long changes() const;
    long long lastInsertRowId() const;

    // Throws the engine error for a failing SQLite result code; returns `rc` otherwise.
    int check(int rc, std::string_view what) const;

private:
    std::filesystem::path m_file;
    sqlite3* m_db = nullptr;
};

} // namespace engine
