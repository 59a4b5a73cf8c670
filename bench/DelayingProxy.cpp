#include "DelayingProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace bench {
namespace {

int listenOnLoopback(int& port)
{
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the delaying proxy cannot listen on loopback");
    port = ntohs(address.sin_port);
    return listener;
}

int connectToUnixSocket(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    path.copy(address.sun_path, path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

DelayingProxy::DelayingProxy(std::string serverSocket, std::chrono::milliseconds oneWay)
    : m_serverSocket(std::move(serverSocket)), m_oneWay(oneWay)
{
    m_listener = listenOnLoopback(m_port);
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("the delaying proxy cannot make its pipe");
    m_thread = std::thread([this] { run(); });
}

DelayingProxy::~DelayingProxy()
{
    m_stopping = true;
    char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(m_wake[1], &byte, 1);
    m_thread.join();
    for (const Link& link : m_links) {
        ::close(link.program);
        ::close(link.server);
    }
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

int DelayingProxy::waitMilliseconds(Clock::time_point now) const
{
    std::optional<Clock::time_point> next;
    for (const Link& link : m_links) {
        for (const std::deque<Chunk>* queue : {&link.toServer, &link.toProgram}) {
            if (!queue->empty() && (!next || queue->front().due < *next))
                next = queue->front().due;
        }
    }
    if (!next)
        return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

void DelayingProxy::run()
{
    while (!m_stopping) {
        std::vector<pollfd> watched{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const Link& link : m_links) {
            watched.push_back({link.programEnded ? -1 : link.program, POLLIN, 0});
            watched.push_back({link.serverEnded ? -1 : link.server, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), waitMilliseconds(Clock::now())) < 0)
            continue;
        if (watched[1].revents & POLLIN)
            accept();
        for (size_t i = 0; i + 2 < watched.size() && i / 2 < m_links.size(); ++i) {
            if (watched[i + 2].revents & (POLLIN | POLLHUP | POLLERR))
                receive(m_links[i / 2], i % 2 == 0);
        }
        const Clock::time_point now = Clock::now();
        for (Link& link : m_links)
            deliver(link, now);
        std::erase_if(m_links, [](const Link& link) {
            if (!link.closed)
                return false;
            ::close(link.program);
            ::close(link.server);
            return true;
        });
    }
}

void DelayingProxy::accept()
{
    int program = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (program < 0)
        return;
    int server = connectToUnixSocket(m_serverSocket);
    if (server < 0) {
        ::close(program);
        return;
    }
    int on = 1;
    ::setsockopt(program, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Link link;
    link.program = program;
    link.server = server;
    m_links.push_back(std::move(link));
}

void DelayingProxy::receive(Link& link, bool fromProgram)
{
    if (link.closed)
        return;
    char buffer[65536];
    ssize_t n = ::read(fromProgram ? link.program : link.server, buffer, sizeof buffer);
    Clock::time_point due = Clock::now() + m_oneWay;
    if (fromProgram && !link.started) {
        due += 2 * m_oneWay;
        link.started = true;
    }
    if (fromProgram && !link.programSpokeLast)
        ++m_roundTrips;
    link.programSpokeLast = fromProgram;
    if (n <= 0)
        (fromProgram ? link.programEnded : link.serverEnded) = true;
    std::deque<Chunk>& queue = fromProgram ? link.toServer : link.toProgram;
    queue.push_back({due, n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string()});
}

void DelayingProxy::deliver(Link& link, Clock::time_point now)
{
    for (bool toServer : {true, false}) {
        std::deque<Chunk>& queue = toServer ? link.toServer : link.toProgram;
        while (!link.closed && !queue.empty() && queue.front().due <= now) {
            const Chunk chunk = std::move(queue.front());
            queue.pop_front();
            if (chunk.bytes.empty() || !sendAll(toServer ? link.server : link.program, chunk.bytes))
                link.closed = true;
        }
    }
}

} // namespace bench
