#include "TestRadicale.h"

#include "RunCommand.h"
#include "TestServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

bool acceptsConnections(int port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected =
        ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

} // namespace

TestRadicale::TestRadicale(const Options& options)
{
    m_port = TestServer::freeLoopbackPort();
    if (!options.certificateName.empty())
        makeCertificate(options.certificateName);
    writeConfiguration();
    addBook(m_book);
    start();
}

// Radicale may be slow to act on SIGTERM on a loaded machine, or not act at all while a request
// thread is stuck: after five seconds it is killed, so that a test never waits on it for good.
TestRadicale::~TestRadicale()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string TestRadicale::rootUrl() const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + "/";
}

std::string TestRadicale::certificateFile() const
{
    return m_tls ? (m_home / "server.crt").string() : std::string();
}

void TestRadicale::makeCertificate(const std::string& subjectAltName)
{
    runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                "/CN=Pelinta test", "-addext", "subjectAltName=" + subjectAltName, "-keyout",
                (m_home / "server.key").string(), "-out", (m_home / "server.crt").string()});
    m_tls = true;
}

std::string TestRadicale::collectionUrl(const std::string& name) const
{
    return rootUrl() + m_user + "/" + name + "/";
}

std::filesystem::path TestRadicale::bookFolder() const
{
    return m_home / "storage" / "collection-root" / m_user / m_book;
}

std::string TestRadicale::addBook(const std::string& name)
{
    writeFile(m_home / "storage" / "collection-root" / m_user / name / ".Radicale.props",
              R"({"tag": "VADDRESSBOOK", "D:displayname": ")" + name + "\"}");
    return collectionUrl(name);
}

std::string TestRadicale::log() const
{
    std::ifstream in(m_home / "radicale.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string TestRadicale::tlsSettings() const
{
    if (!m_tls)
        return {};
    return "ssl = True\ncertificate = " + (m_home / "server.crt").string() +
           "\nkey = " + (m_home / "server.key").string() + "\n";
}

void TestRadicale::writeConfiguration()
{
    writeFile(m_home / "users", m_user + ":" + m_password + "\n");
    writeFile(m_home / "config", "[server]\n"
                                 "hosts = 127.0.0.1:" +
                                     std::to_string(m_port) + "\n" + tlsSettings() +
                                     "[auth]\n"
                                     "type = htpasswd\n"
                                     "htpasswd_filename = " +
                                     (m_home / "users").string() +
                                     "\n"
                                     "htpasswd_encryption = plain\n"
                                     "delay = 0\n"
                                     "[rights]\n"
                                     "type = owner_only\n"
                                     "[storage]\n"
                                     "filesystem_folder = " +
                                     (m_home / "storage").string() +
                                     "\n"
                                     "[logging]\n"
                                     "level = warning\n"
                                     "mask_passwords = True\n");
}

void TestRadicale::start()
{
    const std::string config = (m_home / "config").string();
    const std::string logFile = (m_home / "radicale.log").string();
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execlp("radicale", "radicale", "--config", config.c_str(), nullptr);
        ::_exit(127);
    }
    waitUntilListening();
}

void TestRadicale::waitUntilListening()
{
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!acceptsConnections(m_port)) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("radicale stopped at its start:\n" + log());
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
            throw std::runtime_error("radicale did not listen within 30 s:\n" + log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
