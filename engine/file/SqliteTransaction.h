#pragma once

// One transaction on the phone book file, ended on every path: commit() makes it durable, and one
// that goes out of scope without commit() (an exception on the way) is rolled back. (The server
// store's transactions are PgTransaction.)
//
// Inside another transaction it is a savepoint: its work stays or goes with the enclosing one,
// and failing alone it undoes only its own part.
//
// A Read transaction holds one snapshot for several statements (and takes the file's locks once
// instead of once per statement); a Write transaction takes the write lock at once, so that two
// writers wait for each other (busy timeout) instead of failing half-way.
namespace engine {

class SqliteConnection;

class SqliteTransaction {
public:
    enum class Kind { Read, Write };

    SqliteTransaction(SqliteConnection& connection, Kind kind);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    void commit();

private:
    SqliteConnection& m_connection;
    bool m_nested;
    bool m_open = true;
};

} // namespace engine
