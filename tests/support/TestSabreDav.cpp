#include "TestSabreDav.h"

#include "TestServer.h"

TestSabreDav::TestSabreDav() : m_port(TestServer::freeLoopbackPort())
{
    m_process = std::make_unique<ServerProcess>(ServerProcess::Options{
        .command = {PELINTA_TEST_SABREDAV_SCRIPT, m_home.str(), std::to_string(m_port), m_user,
                    m_book},
        .port = m_port,
        .logFile = m_home / "sabredav.log",
        .input = m_password + "\n",
    });
}

std::string TestSabreDav::rootUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}
