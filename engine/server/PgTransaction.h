#pragma once

// One server transaction, ended on every path: commit() makes it durable, and a PgTransaction
// that goes out of scope without commit() is rolled back.
namespace engine {

class PgConnection;

class PgTransaction {
public:
    enum class Kind { Write, Snapshot };

    // A Snapshot reads several statements from one consistent view of the table.
    PgTransaction(PgConnection& connection, Kind kind);
    ~PgTransaction();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;

    void commit();

private:
    PgConnection& m_connection;
    bool m_open = true;
};

} // namespace engine
