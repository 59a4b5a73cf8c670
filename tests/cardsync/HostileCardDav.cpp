#include "HostileCardDav.h"

#include "JsonText.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

HostileCardDav::HostileCardDav(const Cards& cards, const std::string& faults)
{
    writeSpec(cards, faults);
    const std::string spec = (m_dir / "spec.json").string();
    const std::string portFile = (m_dir / "port").string();
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        ::execl(PELINTA_SYSTEM_PYTHON, PELINTA_SYSTEM_PYTHON, PELINTA_HOSTILE_CARDDAV_SCRIPT,
                spec.c_str(), portFile.c_str(), nullptr);
        ::_exit(127);
    }
    for (int tries = 0; tries < 500 && !std::filesystem::exists(portFile); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream(portFile) >> m_port;
    if (m_port <= 0)
        throw std::runtime_error("the hostile CardDAV server did not start");
}

HostileCardDav::~HostileCardDav()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void HostileCardDav::setFaults(const std::string& faults)
{
    writeSpec({}, faults);
}

std::string HostileCardDav::bookUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/u/book/";
}

std::vector<HostileCardDav::Write> HostileCardDav::writes() const
{
    std::vector<Write> writes;
    std::ifstream log(m_dir / "port.writes");
    Write write;
    std::string path;
    while (log >> write.method >> path >> write.precondition >> write.arrived >> write.answered >>
           write.inFlight >> write.status >> write.seconds) {
        write.name = path.substr(path.rfind('/') + 1);
        writes.push_back(write);
    }
    return writes;
}

int HostileCardDav::syncCollectionsAsked() const
{
    std::ifstream log(m_dir / "port.reports");
    int asked = 0;
    for (std::string line; std::getline(log, line);)
        ++asked;
    return asked;
}

std::string HostileCardDav::json(const std::string& text)
{
    return JsonText::quoted(text);
}

// Written whole under another name and renamed, so that the server never reads half of it.
void HostileCardDav::writeSpec(const Cards& cards, const std::string& faults)
{
    const std::filesystem::path part = m_dir / "spec.json.part";
    {
        std::ofstream out(part, std::ios::binary);
        out << "{\"cards\": {";
        bool first = true;
        for (const auto& [name, text] : cards) {
            out << (first ? "" : ", ") << json(name) << ": " << json(text);
            first = false;
        }
        out << "}, \"faults\": " << faults << "}";
    }
    std::filesystem::rename(part, m_dir / "spec.json");
}
