#pragma once

// A PostgreSQL server that the tests started themselves, never another one.
//
// shared() is the server of the whole test run: the one that CTest's fixture started (its
// directory in PELINTA_TEST_PGHOST), or else one started here for this process and stopped when
// it ends, so a test program also runs on its own. A test that stops or cuts the server makes a
// private TestServer instead.
#include "TempDir.h"

#include <memory>
#include <string>

class TestServer {
public:
    static TestServer& shared();
    // A loopback TCP port that nothing listens on now, for Options::port.
    static int freeLoopbackPort();

    struct Options {
        int port = 0;                          // also listen on this loopback TCP port
        std::string tlsDirectory;              // offer TLS with server.crt and server.key from here
        const TestServer* standbyOf = nullptr; // a streaming standby of this server
    };

    // Starts a private server in a fresh directory; stopped by the destructor.
    TestServer() : TestServer(Options{}) {}
    explicit TestServer(const Options& options);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // A libpq connection string for `database` as `user` over the server's Unix socket.
    std::string conninfo(const std::string& database, const std::string& user = "postgres") const;
    // The server's Unix socket, for a stand-in of the network in front of it.
    std::string socketPath() const
    {
        return m_socketDirectory + "/.s.PGSQL." + std::to_string(m_port);
    }
    // The loopback TCP port, when the server listens on one (Options::port); else 5432, the
    // number of its Unix socket.
    int port() const { return m_port; }
    // A fresh, empty database with a name of its own.
    std::string createDatabase();
    void dropDatabase(const std::string& database);
    // Runs SQL through the stock psql client, as another program would; returns its rows,
    // unaligned, one a line.
    std::string psql(const std::string& database, const std::string& sql,
                     const std::string& user = "postgres") const;

    // Stops the server as a crash would, and starts it again on the same cluster.
    void halt();
    void resume();
    // Makes a standby the primary.
    void promote();

private:
    explicit TestServer(std::string directory);

    std::unique_ptr<TempDir> m_home; // only when this object started the server
    std::string m_directory;         // as test-postgres.sh knows it
    std::string m_socketDirectory;   // where the server listens
    int m_port = 5432;
    bool m_overTcp = false; // listens on m_port on the loopback address too
};
