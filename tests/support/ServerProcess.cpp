#include "ServerProcess.h"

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
constexpr auto kStopTimeout = std::chrono::seconds(5);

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

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void execute(char* const* argv, const char* logFile, int input)
{
    ::setpgid(0, 0);
    ::dup2(input, 0);
    const int log = ::open(logFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log >= 0) {
        ::dup2(log, 1);
        ::dup2(log, 2);
    }
    ::execvp(argv[0], argv);
    ::_exit(127);
}

// The reading end of a pipe that already holds all of `text` and whose writing end is closed:
// the program reads its input and then the end of it, and a program that stops without reading
// it cannot make the writer fail.
int inputPipe(const std::string& text)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const bool written =
        ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(ends[1]);
    if (!written) {
        ::close(ends[0]);
        throw std::runtime_error("a server's input must fit in a pipe");
    }
    return ends[0];
}

} // namespace

ServerProcess::ServerProcess(Options options) : m_options(std::move(options))
{
    start();
    waitUntilListening();
}

ServerProcess::~ServerProcess()
{
    stop();
}

std::string ServerProcess::log() const
{
    std::ifstream in(m_options.logFile);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void ServerProcess::start()
{
    std::vector<char*> argv;
    for (std::string& word : m_options.command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string logFile = m_options.logFile.string();
    const int input = inputPipe(m_options.input);
    m_pid = ::fork();
    if (m_pid < 0) {
        ::close(input);
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0)
        execute(argv.data(), logFile.c_str(), input);
    // Set here too, so that the group exists whichever of the two runs first.
    ::setpgid(m_pid, m_pid);
    ::close(input);
}

void ServerProcess::waitUntilListening()
{
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!acceptsConnections(m_options.port)) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error(m_options.command[0] + " stopped at its start:\n" + log());
        }
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            throw std::runtime_error(m_options.command[0] + " did not listen within 30 s:\n" +
                                     log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void ServerProcess::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_pid = -1;
}
