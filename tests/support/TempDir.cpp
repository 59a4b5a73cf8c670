#include "TempDir.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path())
{
}

TempDir::TempDir(const std::filesystem::path& base)
{
    std::string pattern = (base / "pelinta-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code error;
    // Tests may leave directories read-only; make them writable again so they can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory(error))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
    }
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(m_path, error);
}

std::string runSqliteShell(const std::filesystem::path& database, const std::string& sql)
{
    int input[2], output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        ::dup2(output[1], 2);
        ::close(input[1]);
        ::close(output[0]);
        ::execlp("sqlite3", "sqlite3", "-batch", database.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    if (::write(input[1], sql.data(), sql.size()) != static_cast<ssize_t>(sql.size()))
        throw std::runtime_error("write to sqlite3 failed");
    ::close(input[1]);
    std::string result;
    std::array<char, 4096> buffer;
    ssize_t n;
    while ((n = ::read(output[0], buffer.data(), buffer.size())) > 0)
        result.append(buffer.data(), static_cast<size_t>(n));
    ::close(output[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("sqlite3 failed: " + result);
    return result;
}
