#pragma once

// A line to a distant server, on one machine: a TCP port on loopback that passes every connection
// on to a server's Unix socket, each byte arriving `oneWay` after it was sent, in either
// direction. A new connection's first bytes wait one round trip more, for the TCP handshake the
// loopback does at once. It counts round trips: every time a program sends after the server last
// spoke to it (or first), it waits a round trip for the answer.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class DelayingProxy {
public:
    DelayingProxy(std::string serverSocket, std::chrono::milliseconds oneWay);
    ~DelayingProxy();
    DelayingProxy(const DelayingProxy&) = delete;
    DelayingProxy& operator=(const DelayingProxy&) = delete;

    int port() const { return m_port; }
    std::int64_t roundTrips() const { return m_roundTrips; }

private:
    using Clock = std::chrono::steady_clock;
    struct Chunk {
        Clock::time_point due;
        std::string bytes; // empty: the sender closed its end
    };
    struct Link {
        int program = -1;
        int server = -1;
        std::deque<Chunk> toServer, toProgram;
        bool programSpokeLast = false;
        bool started = false;
        bool programEnded = false, serverEnded = false; // nothing more to read from that end
        bool closed = false;
    };

    void run();
    void accept();
    void receive(Link& link, bool fromProgram);
    void deliver(Link& link, Clock::time_point now);
    int waitMilliseconds(Clock::time_point now) const;

    std::string m_serverSocket;
    std::chrono::milliseconds m_oneWay;
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::vector<Link> m_links;
    std::atomic<std::int64_t> m_roundTrips{0};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace bench
