#include "TestXandikos.h"

#include "TestServer.h"

TestXandikos::TestXandikos() : m_port(TestServer::freeLoopbackPort())
{
    m_process = std::make_unique<ServerProcess>(ServerProcess::Options{
        .command = {"xandikos", "--directory", (m_home / "storage").string(), "--defaults",
                    "--listen-address", "127.0.0.1", "--port", std::to_string(m_port)},
        .port = m_port,
        .logFile = m_home / "xandikos.log",
    });
}

std::string TestXandikos::rootUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}
