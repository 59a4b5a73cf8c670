#pragma once

// A stand-in for the network between a program and the test server: a TCP port on loopback that
// passes every connection on to the server's Unix socket, and breaks them on command, the ways a
// real network breaks:
//   - near the program: the program's end is closed, the server's end stays open, so its session
//     lives on (as it does when a laptop's Wi-Fi drops) until someone ends it;
//   - mid-request: the next bytes a program sends are dropped and both ends are closed, so the
//     request never reaches the server and the program learns of the loss only by sending it.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ConnectionCutter {
public:
    explicit ConnectionCutter(std::string serverSocket);
    ~ConnectionCutter();
    ConnectionCutter(const ConnectionCutter&) = delete;
    ConnectionCutter& operator=(const ConnectionCutter&) = delete;

    // A libpq connection string through the cutter.
    std::string conninfo(const std::string& database, const std::string& user = "postgres") const;

    void breakNearProgram();
    void cutAtNextRequest();

private:
    struct Link {
        int program = -1;
        int server = -1;
    };

    void run();
    void accept();
    bool forward(Link& link, bool fromProgram);
    void wake();

    std::string m_serverSocket;
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    std::vector<Link> m_links;
    std::vector<int> m_orphanedServerEnds; // kept open until the cutter goes
    bool m_cutAtNextRequest = false;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};
