#include "TestPgBouncer.h"

#include "RunCommand.h"
#include "TestServer.h"

#include <filesystem>

namespace {

std::string script()
{
    return PELINTA_TEST_PGBOUNCER_SCRIPT;
}

} // namespace

TestPgBouncer::TestPgBouncer(const TestServer& server, Mode mode)
    : m_port(TestServer::freeLoopbackPort())
{
    const std::string serverDirectory =
        std::filesystem::path(server.socketPath()).parent_path().string();
    std::string directory =
        runCommand({script(), "start", mode == Mode::Session ? "session" : "transaction",
                    serverDirectory, std::to_string(server.port()), std::to_string(m_port)});
    while (!directory.empty() && directory.back() == '\n')
        directory.pop_back();
    m_directory = directory;
}

TestPgBouncer::~TestPgBouncer()
{
    try {
        runCommand({script(), "stop", m_directory});
    } catch (...) {
        // A PgBouncer left running ends with the machine's test run.
    }
}

std::string TestPgBouncer::conninfo(const std::string& database) const
{
    return "host=127.0.0.1 port=" + std::to_string(m_port) + " dbname=" + database +
           " user=postgres sslmode=disable";
}

std::string TestPgBouncer::socketPath() const
{
    return m_directory + "/.s.PGSQL." + std::to_string(m_port);
}

std::string TestPgBouncer::psql(const std::string& database, const std::string& sql) const
{
    return runCommand(
        {"psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", conninfo(database)}, sql);
}
