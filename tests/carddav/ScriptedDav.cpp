#include "ScriptedDav.h"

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

namespace {

std::string json(const std::string& text)
{
    return JsonText::quoted(text);
}

std::string json(const ScriptedDav::Answer& answer)
{
    std::string headers;
    for (const auto& [name, value] : answer.headers)
        headers += (headers.empty() ? "" : ", ") + json(name) + ": " + json(value);
    return "{\"status\": " + std::to_string(answer.status) + ", \"headers\": {" + headers +
           "}, \"body\": " + json(answer.body) +
           ", \"trickle\": " + std::to_string(answer.trickle) +
           ", \"cut\": " + (answer.cut ? "true" : "false") + "}";
}

} // namespace

ScriptedDav::ScriptedDav()
{
    const std::string script = (m_dir / "script.json").string();
    const std::string portFile = (m_dir / "port").string();
    const std::string log = (m_dir / "requests.log").string();
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        ::execl(PELINTA_SYSTEM_PYTHON, PELINTA_SYSTEM_PYTHON, PELINTA_SCRIPTED_DAV_SCRIPT,
                script.c_str(), portFile.c_str(), log.c_str(), nullptr);
        ::_exit(127);
    }
    for (int tries = 0; tries < 500 && !std::filesystem::exists(portFile); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream(portFile) >> m_port;
    if (m_port <= 0)
        throw std::runtime_error("the scripted WebDAV server did not start");
}

ScriptedDav::~ScriptedDav()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

// Written whole under another name and renamed, so that the server never reads half of it.
void ScriptedDav::setScript(const Script& script)
{
    const std::filesystem::path part = m_dir / "script.json.part";
    {
        std::ofstream out(part, std::ios::binary);
        out << "{";
        bool first = true;
        for (const auto& [request, answer] : script) {
            out << (first ? "" : ", ") << json(request) << ": " << json(answer);
            first = false;
        }
        out << "}";
    }
    std::filesystem::rename(part, m_dir / "script.json");
}

std::string ScriptedDav::origin() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> ScriptedDav::requests() const
{
    std::vector<std::string> lines;
    std::ifstream in(m_dir / "requests.log");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

ScriptedDav::Answer ScriptedDav::multistatus(const std::vector<Member>& members)
{
    std::string body = R"(<?xml version="1.0" encoding="utf-8"?>)"
                       R"(<D:multistatus xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav">)";
    for (const auto& [href, props] : members)
        body += "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props +
                "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    return {207, {}, body + "</D:multistatus>"};
}

ScriptedDav::Answer ScriptedDav::redirect(long status, const std::string& location)
{
    return {status, {{"Location", location}}, {}};
}
