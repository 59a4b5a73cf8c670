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
    PgResult exec(const std::string& sql,
                  const std::vector<std::optional<std::string>>& params = {});
    // Runs statements without parameters or results (schema scripts).
    void execScript(const std::string& sql);

    // "database pelinta on host:port", with no password or other secret in it.
    std::string whereabouts() const;
    // The text quoted as an SQL identifier.
    std::string identifier(const std::string& name) const;

private:
    [[noreturn]] void fail(pg_result* result);

    pg_conn* m_conn = nullptr;
    std::string m_subject;
};

} // namespace engine
