/*
 * Runs a callback in a forked child that gives up root first, and sends its verdict back as text
 * through a pipe. An empty result means success. The second function opens a path's directories to
 * other users, which a test needs before such a child can reach its files.
 */
#include "Unprivileged.h"

#include <grp.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

std::string runAsUnprivileged(const std::function<std::string()>& body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string failure;
        // Groups go before the user id, because after setuid the process may no longer change
        // them.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            failure = "cannot drop privileges";
        } else {
            try {
                failure = body();
            } catch (const std::exception& error) {
                failure = std::string("exception: ") + error.what();
            }
        }
        // _exit skips the exit handlers and static destructors inherited from the parent.
        if (!failure.empty() && ::write(pipeFds[1], failure.data(), failure.size()) < 0) {
            ::_exit(2);
        }
        ::_exit(failure.empty() ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string failure;
    char buffer[512];
    ssize_t n;
    // Reading to end of file before waitpid keeps a child with a long message from blocking on a
    // full pipe.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        failure.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal leaves no text, so its status decides.
    if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        failure = "child process failed";
    return failure;
}

void makeReachableByOthers(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    // Permission errors are ignored, so the walk continues past directories that this user may not
    // change.
    for (fs::path p = path; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        std::error_code error;
        fs::permissions(p, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add,
                        error);
    }
}
