#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

// A forked copy of the test process that runs one body and reports through a pipe. The child
// never returns into the test framework: it leaves with _exit, so the parent's state (open files,
// temporary directories) is untouched by its end. An exception escaping the body is written to
// the pipe as "X <message>\n" and the child exits with 1. A child not waited for is killed when
// its owner goes, so a failed assertion never leaves one running.
class ChildProcess {
public:
    static ChildProcess start(const std::function<void(int writeFd)>& body);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    // Reads the pipe until the child closes its end (it exits or is killed).
    std::string readAll();
    // Reads one line, without its newline; empty at end of file.
    std::string readLine();
    // Waits for the child; returns the raw wait status.
    int wait();
    void kill(int signal);

private:
    ChildProcess(pid_t pid, int reportFd) : m_pid(pid), m_reportFd(reportFd) {}

    pid_t m_pid = -1;
    int m_reportFd = -1; // the read end of the child's report pipe
};

// Writes all of `text` to `fd`, or throws.
void writeAll(int fd, const std::string& text);
