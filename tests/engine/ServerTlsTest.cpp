// TLS by default: a connection over TCP whose string does not choose otherwise is encrypted and
// the server must prove its name with a certificate from a trusted authority. The test makes its
// own authority with openssl and a server certificate for "localhost".
#include "EngineError.h"
#include "PgConnection.h"
#include "RunCommand.h"
#include "TempDir.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

// An authority and a certificate it signed for localhost, in `dir`.
void makeCertificates(const std::filesystem::path& dir)
{
    auto at = [&dir](const char* name) { return (dir / name).string(); };
    runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                "/CN=Pelinta Test Authority", "-keyout", at("ca.key"), "-out", at("ca.crt")});
    runCommand({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                "-keyout", at("server.key"), "-out", at("server.csr")});
    std::ofstream(at("san.ext")) << "subjectAltName=DNS:localhost\n";
    runCommand({"openssl", "x509", "-req", "-in", at("server.csr"), "-CA", at("ca.crt"), "-CAkey",
                at("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", at("san.ext"), "-out",
                at("server.crt")});
}

std::string refusal(const std::string& conninfo)
{
    try {
        engine::PgConnection connection(conninfo);
    } catch (const engine::EngineError& error) {
        std::string said = error.what();
        for (const engine::ErrorEntry& entry : error.stack())
            said += "\n" + entry.context;
        return said;
    }
    return {};
}

class ServerTlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certificates = new TempDir;
        makeCertificates(certificates->path());
        server = new TestServer(
            TestServer::Options{TestServer::freeLoopbackPort(), certificates->str()});
    }
    static void TearDownTestSuite()
    {
        delete server;
        delete certificates;
    }

    // A home of its own, so that no ~/.postgresql/root.crt of the machine's user is taken.
    void SetUp() override
    {
        if (const char* home = std::getenv("HOME"))
            m_home = home;
        ::setenv("HOME", m_emptyHome.str().c_str(), 1);
    }
    void TearDown() override { ::setenv("HOME", m_home.c_str(), 1); }

    static std::string over(const std::string& host, const std::string& rest = "")
    {
        return "host=" + host + " port=" + std::to_string(server->port()) +
               " dbname=postgres user=postgres " + rest;
    }
    static std::string authority()
    {
        return "sslrootcert=" + (certificates->path() / "ca.crt").string();
    }

    static TempDir* certificates;
    static TestServer* server;

private:
    TempDir m_emptyHome;
    std::string m_home;
};

TempDir* ServerTlsTest::certificates = nullptr;
TestServer* ServerTlsTest::server = nullptr;

} // namespace

TEST_F(ServerTlsTest, TheRightNameConnectsEncrypted)
{
    engine::PgConnection connection(over("localhost", authority()));
    EXPECT_EQ(
        connection.exec("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()").text(0, 0),
        "t");
}

TEST_F(ServerTlsTest, AWrongNameOrAnUnknownAuthorityIsRefused)
{
    std::string wrongName = refusal(over("127.0.0.1", authority()));
    EXPECT_NE(wrongName.find("does not match host name"), std::string::npos) << wrongName;
    // Without an authority of its own, the system's are asked, and none of them signed it.
    std::string unknown = refusal(over("localhost"));
    EXPECT_NE(unknown.find("certificate verify failed"), std::string::npos) << unknown;
}

TEST_F(ServerTlsTest, AServerWithoutTlsIsRefusedUnlessTheStringSaysSo)
{
    TestServer plain(TestServer::Options{TestServer::freeLoopbackPort(), {}});
    std::string tcp =
        "host=localhost port=" + std::to_string(plain.port()) + " dbname=postgres user=postgres";
    std::string refused = refusal(tcp);
    EXPECT_NE(refused.find("SSL"), std::string::npos) << refused;
    EXPECT_EQ(refusal(tcp + " sslmode=disable"), "");
    EXPECT_EQ(refusal(plain.conninfo("postgres")), "") << "a Unix socket needs no TLS";
}
