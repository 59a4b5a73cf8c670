#pragma once

// A PgBouncer that the tests started themselves in front of a test server, in session or
// transaction pool mode, stopped by the destructor. Programs reach it over loopback TCP (or, for
// a ConnectionCutter, its Unix socket), as the server's role postgres.
#include <string>

class TestServer;

class TestPgBouncer {
public:
    enum class Mode { Session, Transaction };

    TestPgBouncer(const TestServer& server, Mode mode);
    ~TestPgBouncer();
    TestPgBouncer(const TestPgBouncer&) = delete;
    TestPgBouncer& operator=(const TestPgBouncer&) = delete;

    std::string conninfo(const std::string& database) const;
    std::string socketPath() const;
    // Runs SQL through psql by way of the pooler; returns its rows, unaligned, one a line.
    std::string psql(const std::string& database, const std::string& sql) const;

private:
    std::string m_directory;
    int m_port = 0;
};
