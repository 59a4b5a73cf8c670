#include "RunCommand.h"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

std::string runCommand(const std::vector<std::string>& argv, const std::string& input)
{
    int in[2], out[2];
    // Close-on-exec drops the original descriptors in the new program; the copies made by dup2
    // stay open.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    // execvp needs the closing null. The pointers lead into argv, which must hold at least the
    // program's name.
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(in[1]);
        ::close(out[0]);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // A child that exits without reading its input must not kill us with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    ssize_t written = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    std::string result;
    std::array<char, 4096> buffer;
    ssize_t n;
    while ((n = ::read(out[0], buffer.data(), buffer.size())) > 0)
        result.append(buffer.data(), static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program that cannot be started also ends here, through exit code 127.
    if (written != static_cast<ssize_t>(input.size()) || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv.front() + " failed: " + result);
    return result;
}

std::string runCommandWithStatus(const std::vector<std::string>& argv)
{
    std::vector<std::string> command{"sh", "-c", "\"$@\"; echo exit $?", "sh"};
    command.insert(command.end(), argv.begin(), argv.end());
    return runCommand(command);
}
