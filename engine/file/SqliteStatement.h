#pragma once

// One prepared statement. A statement is reset as soon as its caller is done with it (see
// Scope), so no read transaction stays open between the engine's operations and other
// processes can always write.
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace engine {

class SqliteConnection;

class SqliteStatement {
public:
    SqliteStatement(SqliteConnection& connection, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Resets the statement and clears its bindings when it goes out of scope.
    class Scope {
    public:
        explicit Scope(SqliteStatement& statement) : m_statement(statement) {}
        ~Scope() { m_statement.reset(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SqliteStatement& m_statement;
    };

    SqliteStatement& bindText(int index, std::string_view text);
    SqliteStatement& bindBlob(int index, std::string_view bytes);
    SqliteStatement& bindInt64(int index, std::int64_t value);
    SqliteStatement& bindNull(int index);

    // Advances; true while there is a row. Errors become engine errors.
    bool step();
    void reset();

    bool isNull(int column) const;
    std::int64_t int64At(int column) const;
    std::string textAt(int column) const;
    std::string blobAt(int column) const;

private:
    SqliteConnection& m_connection;
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace engine
