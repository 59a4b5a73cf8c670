#include "TestServer.h"

#include "RunCommand.h"
#include "Unprivileged.h"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace {

std::string script()
{
    return PELINTA_TEST_POSTGRES_SCRIPT;
}

} // namespace

TestServer& TestServer::shared()
{
    if (const char* started = std::getenv("PELINTA_TEST_PGHOST")) {
        static TestServer fixture{std::string(started)};
        return fixture;
    }
    static TestServer own;
    return own;
}

TestServer::TestServer() : m_home(std::make_unique<TempDir>())
{
    m_directory = (m_home->path() / "server").string();
    // The server runs as nobody, who must reach its directory.
    makeReachableByOthers(m_home->path());
    runCommand({script(), "start", m_directory});
}

TestServer::TestServer(std::string directory) : m_directory(std::move(directory))
{
}

TestServer::~TestServer()
{
    if (!m_home)
        return;
    try {
        runCommand({script(), "stop", m_directory});
    } catch (...) {
        // The directory goes with m_home; a server left running would go with the test run.
    }
}

std::string TestServer::conninfo(const std::string& database, const std::string& user) const
{
    return "host=" + m_directory + " port=5432 dbname=" + database + " user=" + user;
}

std::string TestServer::createDatabase()
{
    static std::atomic<int> counter{0};
    std::string name = "pelinta_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    psql("postgres", "CREATE DATABASE " + name);
    return name;
}

void TestServer::dropDatabase(const std::string& database)
{
    psql("postgres", "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
}

std::string TestServer::psql(const std::string& database, const std::string& sql,
                             const std::string& user) const
{
    return runCommand(
        {"psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", conninfo(database, user)},
        sql);
}

void TestServer::halt()
{
    runCommand({script(), "halt", m_directory});
}

void TestServer::resume()
{
    runCommand({script(), "resume", m_directory});
}
