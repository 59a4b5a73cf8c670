#include "TestRadicale.h"

#include "RunCommand.h"
#include "TestServer.h"

#include <fstream>
#include <stdexcept>

namespace {

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    // Lets addBook() name a folder that does not exist yet.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

TestRadicale::TestRadicale(const Options& options)
{
    m_port = TestServer::freeLoopbackPort();
    if (!options.certificateName.empty())
        makeCertificate(options.certificateName);
    writeConfiguration(options.storageHook);
    addBook(m_book);
    m_process = std::make_unique<ServerProcess>(ServerProcess::Options{
        .command = {"radicale", "--config", (m_home / "config").string()},
        .port = m_port,
        .logFile = m_home / "radicale.log",
    });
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
    // The certificate is self-signed, so a client has to be given certificateFile() to accept it.
    // The key has no passphrase, which lets the server start unattended. The name needs its type
    // in front, as in IP:127.0.0.1.
    runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                "/CN=Pelinta test", "-addext", "subjectAltName=" + subjectAltName, "-keyout",
                (m_home / "server.key").string(), "-out", (m_home / "server.crt").string()});
    // Reached only if openssl succeeded, since runCommand throws otherwise; a true m_tls thus
    // means both files were made.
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

// The name goes unescaped into a folder path, a JSON string and a URL, so it must contain no
// slash, quote or backslash.
std::string TestRadicale::addBook(const std::string& name)
{
    writeFile(m_home / "storage" / "collection-root" / m_user / name / ".Radicale.props",
              R"({"tag": "VADDRESSBOOK", "D:displayname": ")" + name + "\"}");
    return collectionUrl(name);
}

std::string TestRadicale::log() const
{
    return m_process ? m_process->log() : std::string();
}

// The lines carry no section header, so they must be inserted while [server] is still the current
// section.
std::string TestRadicale::tlsSettings() const
{
    if (!m_tls)
        return {};
    return "ssl = True\ncertificate = " + (m_home / "server.crt").string() +
           "\nkey = " + (m_home / "server.key").string() + "\n";
}

void TestRadicale::writeConfiguration(const std::string& storageHook)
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
                                     (m_home / "storage").string() + "\nhook = " + storageHook +
                                     "\n"
                                     "[logging]\n"
                                     "level = warning\n"
                                     "mask_passwords = True\n");
}
