#include "TestDavical.h"

#include <filesystem>

TestDavical::TestDavical() : m_port(TestServer::freeLoopbackPort())
{
    const std::string socketDirectory =
        std::filesystem::path(m_postgres.socketPath()).parent_path().string();
    m_process = std::make_unique<ServerProcess>(ServerProcess::Options{
        .command = {PELINTA_TEST_DAVICAL_SCRIPT, socketDirectory, std::to_string(m_port), m_user,
                    m_book},
        .port = m_port,
        .logFile = m_home / "davical.log",
        .input = m_password + "\n",
    });
}

std::string TestDavical::rootUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}
