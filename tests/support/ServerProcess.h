#pragma once

// A server program that a test started itself, listening on a loopback TCP port: it runs in a
// process group of its own, with its output in a log file, until the object goes, when the
// whole group is sent SIGTERM, and SIGKILL five seconds later if it is still there (a server on
// a loaded machine may be slow to stop, or stuck in a request).
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

class ServerProcess {
public:
    struct Options {
        std::vector<std::string> command; // the program and its arguments, found on PATH
        int port = 0;                     // the loopback port it listens on once started
        std::filesystem::path logFile;    // standard output and error go here
        std::string input = {};           // written to its standard input, which then ends
    };

    // Returns once the port accepts connections; throws, with the log, when the program stops
    // first or does not listen within 30 seconds.
    explicit ServerProcess(Options options);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::string log() const;

private:
    void start();
    void waitUntilListening();
    void stop();

    Options m_options;
    pid_t m_pid = -1;
};
