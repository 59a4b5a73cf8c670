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
    // server that vanishes is noticed within seconds instead of hanging the program; and, where
    // neither the string nor PGSSLMODE chooses, TLS with the server's certificate and name
    // verified (sslmode=verify-full) against ~/.postgresql/root.crt or the system's
    // authorities. `password`, when given, is passed to libpq only, never kept. A string that
    // cannot be read is refused without being quoted back, since it may hold a password.
    // A server that wants a password it was not given throws PasswordRequiredError.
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
    // server cannot be reached. A session the server ended while we were idle (a restart, an
    // administrator, idle_session_timeout) is noticed here, before anything is sent on it.
    void ensureConnected();
    // Inside a transaction a lost connection is never made again: the statements after the loss
    // would run outside the transaction, and its all-or-nothing would be broken.
    void setInTransaction(bool inTransaction) { m_inTransaction = inTransaction; }
    bool isLost() const;
    bool inTransaction() const { return m_inTransaction; }

    // The key of a session advisory lock that marks this session as alive, for statements to take
    // (pg_try_advisory_lock(kSessionMarkSpace, key)) and others to look for in pg_locks; none when
    // the session is not provably this program's own. It is, when the server process serves this
    // very socket; behind a pooler it is not, since the server connection may be shared, and
    // outlive the program or end before it. A new key for every session.
    const std::optional<int>& sessionMark() const { return m_sessionMark; }
    static constexpr int kSessionMarkSpace = 0x50656C69;
    // The server's idle_session_timeout for this session, in milliseconds; 0 when it has none.
    int idleSessionTimeoutMs() const { return m_idleSessionTimeoutMs; }
    // No call waits longer than this for the server's answer, whatever holds it up (a lock, a
    // synchronous standby that does not answer, a silent line): it then ends as a lost connection.
    static constexpr int kAnswerWaitSeconds = 15;

    // "database pelinta on host:port", with no password or other secret in it.
    std::string whereabouts() const;
    // The text quoted as an SQL identifier.
    std::string identifier(const std::string& name) const;

    // The role, host and port that a password is for: "user@host:port".
    std::string serverIdentity() const;

private:
    bool awaitConnection();
    PgResult send(const std::string& sql, const std::vector<std::optional<std::string>>& params);
    pg_result* awaitAnswer();
    [[noreturn]] void giveUpWaiting();
    [[noreturn]] void fail(pg_result* result);
    void configureSession();
    bool closedByServer();

    pg_conn* m_conn = nullptr;
    std::optional<int> m_sessionMark;
    int m_idleSessionTimeoutMs = 0;
    std::string m_subject;
    bool m_inTransaction = false;
    // libpq's own errors (no SQLSTATE from the server) mean the line to the server broke, even
    // where libpq has not marked the connection bad yet.
    bool m_broken = false;
};

} // namespace engine
