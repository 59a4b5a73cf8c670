/*
 * Relays bytes between TCP connections on loopback and a Unix socket from one background thread,
 * and breaks the links on request. The thread sleeps in poll over a wake pipe, the listener and
 * both ends of each link. Other threads change the links or set the cut flag under the mutex, and
 * use the pipe when the thread must stop or build its poll list again.
 */
#include "ConnectionCutter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The port in the zeroed address is 0, so the kernel picks a free one at bind; getsockname then
// tells which.
int listenOnLoopback(int& port)
{
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the connection cutter cannot listen");
    port = ntohs(address.sin_port);
    return listener;
}

// Returns a connected descriptor that the caller must close, or -1. The path has to fit in
// sun_path with its closing zero byte, which the zeroed address supplies.
int connectToUnixSocket(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

ConnectionCutter::ConnectionCutter(std::string serverSocket)
    : m_serverSocket(std::move(serverSocket))
{
    m_listener = listenOnLoopback(m_port);
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("the connection cutter cannot make its pipe");
    // Started last, because run() uses the listener and the pipe at once.
    m_thread = std::thread([this] { run(); });
}

ConnectionCutter::~ConnectionCutter()
{
    // The flag is set before the wake, so the thread finds it when it returns to the loop
    // condition. Descriptors are closed only after the join, when nothing can be polling them.
    m_stopping = true;
    wake();
    m_thread.join();
    for (const Link& link : m_links) {
        ::close(link.program);
        ::close(link.server);
    }
    for (int fd : m_orphanedServerEnds)
        ::close(fd);
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

std::string ConnectionCutter::conninfo(const std::string& database, const std::string& user) const
{
    return "host=127.0.0.1 port=" + std::to_string(m_port) + " dbname=" + database +
           " user=" + user + " sslmode=disable";
}

void ConnectionCutter::breakNearProgram()
{
    std::lock_guard lock(m_mutex);
    for (const Link& link : m_links) {
        ::close(link.program);
        // Keeping this descriptor open is what hides the break from the server, which would
        // otherwise see the connection end.
        m_orphanedServerEnds.push_back(link.server);
    }
    m_links.clear();
    wake();
}

void ConnectionCutter::cutAtNextRequest()
{
    // No wake is needed: the flag is looked at only when bytes arrive, and the first link whose
    // program sends some uses it up.
    std::lock_guard lock(m_mutex);
    m_cutAtNextRequest = true;
}

void ConnectionCutter::wake()
{
    char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(m_wake[1], &byte, 1);
}

void ConnectionCutter::run()
{
    while (!m_stopping) {
        std::vector<pollfd> watched{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        {
            // Held only while copying the descriptors. Holding it through poll would block
            // breakNearProgram() until some traffic came.
            std::lock_guard lock(m_mutex);
            for (const Link& link : m_links) {
                watched.push_back({link.program, POLLIN, 0});
                watched.push_back({link.server, POLLIN, 0});
            }
        }
        if (::poll(watched.data(), watched.size(), -1) < 0)
            continue;
        if (watched[0].revents) {
            char drained[64];
            [[maybe_unused]] ssize_t read = ::read(m_wake[0], drained, sizeof drained);
            continue; // the links may have changed under the poll
        }
        // Must run before the lock below is taken, as accept() locks the same mutex, which is not
        // recursive.
        if (watched[1].revents)
            accept();
        std::lock_guard lock(m_mutex);
        for (size_t i = 2; i < watched.size(); ++i) {
            if (!watched[i].revents)
                continue;
            // Links follow the two fixed entries in pairs, so the second link has its program end
            // at index 4 and its server end at 5.
            bool fromProgram = i % 2 == 0;
            // Looked up afresh by descriptor, since the link may be gone by now: when both its
            // ends were ready, a failure on the first has already erased it.
            for (auto link = m_links.begin(); link != m_links.end(); ++link) {
                if ((fromProgram ? link->program : link->server) != watched[i].fd)
                    continue;
                if (!forward(*link, fromProgram)) {
                    ::close(link->program);
                    ::close(link->server);
                    m_links.erase(link);
                }
                break;
            }
        }
    }
}

void ConnectionCutter::accept()
{
    int program = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (program < 0)
        return;
    int server = connectToUnixSocket(m_serverSocket);
    if (server < 0) {
        ::close(program);
        return;
    }
    std::lock_guard lock(m_mutex);
    m_links.push_back({program, server});
}

// Returns false when the link is to be closed on both sides.
bool ConnectionCutter::forward(Link& link, bool fromProgram)
{
    char buffer[16384];
    ssize_t got = ::read(fromProgram ? link.program : link.server, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    // Tested after the read, so the request is consumed and lost. Bytes from the server leave the
    // flag set.
    if (fromProgram && m_cutAtNextRequest) {
        m_cutAtNextRequest = false;
        return false;
    }
    int to = fromProgram ? link.server : link.program;
    // A write may take only part: after 6000 of 10000 bytes, the next one starts at 6000 with 4000
    // left.
    for (ssize_t sent = 0; sent < got;) {
        ssize_t n = ::write(to, buffer + sent, static_cast<size_t>(got - sent));
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}
