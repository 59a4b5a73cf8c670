/*
 * Creates a uniquely named directory and removes it on destruction, and feeds SQL scripts to the
 * sqlite3 program.
 */
#include "TempDir.h"

#include "RunCommand.h"

#include <cstdlib>
#include <stdexcept>

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path())
{
}

TempDir::TempDir(const std::filesystem::path& base)
{
    // mkdtemp replaces the six X in place, so afterwards the pattern is the real path.
    std::string pattern = (base / "pelinta-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // Passing an error code selects the overloads that report failure without throwing, as a
    // destructor must not throw.
    std::error_code error;
    // Tests may leave directories read-only; make them writable again so they can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory(error))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
    }
    // The walk above visits only what is inside, so the directory itself needs its own call.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(m_path, error);
}

std::string runSqliteShell(const std::filesystem::path& database, const std::string& sql)
{
    return runCommand({"sqlite3", "-batch", database.string()}, sql);
}
