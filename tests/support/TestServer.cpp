#include "TestServer.h"

#include "RunCommand.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string script()
{
    return PELINTA_TEST_POSTGRES_SCRIPT;
}

// The script's directory is a link to the server's own directory under /tmp; clients go there
// directly, since a Unix socket's path may be no longer than 107 bytes.
std::string socketDirectory(const std::string& directory)
{
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(directory, error);
    return error ? directory : real.string();
}

} // namespace

TestServer& TestServer::shared()
{
    if (const char* started = std::getenv("PELINTA_TEST_PGHOST"); started && *started) {
        static TestServer fixture{std::string(started)};
        return fixture;
    }
    static TestServer own;
    return own;
}

int TestServer::freeLoopbackPort()
{
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free loopback port");
    ::close(probe);
    return ntohs(address.sin_port);
}

TestServer::TestServer(const Options& options) : m_home(std::make_unique<TempDir>())
{
    m_directory = (m_home->path() / "server").string();
    std::vector<std::string> command{"env"};
    if (options.port) {
        m_port = options.port;
        m_overTcp = true;
        command.push_back("PORT=" + std::to_string(options.port));
    }
    if (!options.tlsDirectory.empty())
        command.push_back("TLS_DIR=" + options.tlsDirectory);
    if (options.standbyOf) {
        command.push_back("PRIMARY_PORT=" + std::to_string(options.standbyOf->m_port));
        command.insert(command.end(),
                       {script(), "standby", m_directory, options.standbyOf->m_directory});
    } else {
        command.insert(command.end(), {script(), "start", m_directory});
    }
    runCommand(command);
    m_socketDirectory = socketDirectory(m_directory);
}

TestServer::TestServer(std::string directory)
    : m_directory(std::move(directory)), m_socketDirectory(socketDirectory(m_directory))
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
    return "host=" + m_socketDirectory + " port=" + std::to_string(m_port) + " dbname=" + database +
           " user=" + user;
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
    // Only a server that listened on TCP before does so again: port 5432 on the loopback
    // address is not this server's to take, and another test's may hold it.
    std::vector<std::string> command{"env"};
    if (m_overTcp)
        command.push_back("PORT=" + std::to_string(m_port));
    command.insert(command.end(), {script(), "resume", m_directory});
    runCommand(command);
}

void TestServer::promote()
{
    runCommand({script(), "promote", m_directory});
}
