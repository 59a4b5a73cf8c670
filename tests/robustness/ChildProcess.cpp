/*
 * Forks the test process, runs a body in the copy and carries its report to the parent through a
 * pipe. start() leaves the write end with the child and the read end with the returned object,
 * which owns both the process and that descriptor. Read the report before calling wait(), because
 * wait() closes the read end.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

ChildProcess ChildProcess::start(const std::function<void(int writeFd)>& body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        int code = 0;
        try {
            body(fds[1]);
        } catch (const std::exception& error) {
            std::string line = std::string("X ") + error.what() + "\n";
            ssize_t ignored = ::write(fds[1], line.data(), line.size());
            (void)ignored;
            code = 1;
        }
        ::close(fds[1]);
        ::_exit(code);
    }
    ::close(fds[1]);
    // The parent's copy of the write end is already closed; while it stayed open, readAll() would
    // never see end of file.
    return ChildProcess(pid, fds[0]);
}

std::string ChildProcess::readAll()
{
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(m_reportFd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    return out;
}

std::string ChildProcess::readLine()
{
    std::string line;
    char c;
    for (;;) {
        // Reading single bytes takes nothing beyond the newline, so a later readAll() still gets
        // the rest.
        ssize_t n = ::read(m_reportFd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            return line;
        line += c;
    }
}

// The source is left with -1 in both fields, so its destructor neither kills the child nor closes
// the pipe.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_reportFd(std::exchange(other.m_reportFd, -1))
{
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        wait();
    }
    if (m_reportFd >= 0)
        ::close(m_reportFd);
}

int ChildProcess::wait()
{
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    if (m_reportFd >= 0)
        ::close(m_reportFd);
    m_reportFd = -1;
    return status;
}

void ChildProcess::kill(int signal)
{
    ::kill(m_pid, signal);
}

void writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    // A write may take only part of the text; the loop continues from the first byte not yet
    // written.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("write to the report pipe failed");
        done += static_cast<size_t>(n);
    }
}
