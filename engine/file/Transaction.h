#pragma once

// One SQLite transaction, ended on every path: commit() makes it durable, and a Transaction that
// goes out of scope without commit() (an exception on the way) is rolled back.
//
// Inside another transaction a Transaction is a savepoint: its work stays or goes with the
// enclosing one, and failing alone it undoes only its own part.
//
// A Read transaction holds one snapshot for several statements (and takes the file's locks once
// instead of once per statement); a Write transaction takes the write lock at once, so that two
// writers wait for each other (busy timeout) instead of failing half-way.
namespace engine {

class SqliteConnection;

class Transaction {
public:
    enum class Kind { Read, Write };

    Transaction(SqliteConnection& connection, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    SqliteConnection& m_connection;
    bool m_nested;
    bool m_open = true;
};

} // namespace engine
