#pragma once

// One connection to a PostgreSQL server, through libpq. Every call to the server goes through
// here, and every failure becomes an EngineError here, in one place: the server's own words are
// kept in the error's stack.
#include "PgResult.h"

#include <optional>
#include <string>
#include <vector>

struct pg_conn;

namespace engine {

class PgConnection {
public:
    // Connects with a libpq connection string (keywords or a URI). Our own defaults come first,
    // so the string can override them: a bounded connect time and TCP keepalives, so that a
    // server that vanishes is noticed within seconds instead of hanging the program.
    // `password`, when given, is passed to libpq only, never kept.
    explicit PgConnection(const std::string& conninfo, const std::string& password = {});
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Names what errors are about (a table), as the first line of their context.
    void setSubject(std::string subject) { m_subject = std::move(subject); }
    const std::string& subject() const { return m_subject; }

    // Runs one statement with its parameters sent apart from the text; std::nullopt is NULL.
    // A connection lost earlier (a restarted server, a cut line) is made again first, with the
    // same settings; a statement is never sent twice.
    PgResult exec(const std::string& sql,
                  const std::vector<std::optional<std::string>>& params = {});
    // Runs statements without parameters or results (schema scripts).
    void execScript(const std::string& sql);

    // Makes a lost connection again (outside a transaction); throws ConnectionLost when the
    // server cannot be reached.
    void ensureConnected();
    // Counts the times the connection was made again: whatever lived in the session before
    // (record locks) is gone when it changes.
    int generation() const { return m_generation; }
    // Inside a transaction a lost connection is never made again: the statements after the loss
    // would run outside the transaction, and its all-or-nothing would be broken.
    void setInTransaction(bool inTransaction) { m_inTransaction = inTransaction; }
    bool isLost() const;

    // "database pelinta on host:port", with no password or other secret in it.
    std::string whereabouts() const;
    // The text quoted as an SQL identifier.
    std::string identifier(const std::string& name) const;

private:
    bool awaitConnection();
    [[noreturn]] void fail(pg_result* result);
    void configureSession();

    pg_conn* m_conn = nullptr;
    std::string m_subject;
    int m_generation = 0;
    bool m_inTransaction = false;
    // libpq's own errors (no SQLSTATE from the server) mean the line to the server broke, even
    // where libpq has not marked the connection bad yet.
    bool m_broken = false;
};

} // namespace engine
