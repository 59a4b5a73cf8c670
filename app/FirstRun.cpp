#include "FirstRun.h"

#include "Exception.h"
#include "PhoneBook.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void failToCreate(const fs::path& directory, int error)
{
    throw EDatabaseError("Cannot create the phone book's directory " + directory.string() + ": " +
                         std::strerror(error));
}

void makeMissingParents(const fs::path& directory)
{
    fs::path parent = directory.parent_path();
    if (parent.empty() || parent == directory)
        return;
    std::error_code ignored;
    if (fs::exists(fs::symlink_status(parent, ignored)))
        return;
    makeMissingParents(parent);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
        failToCreate(parent, errno);
}

} // namespace

void FirstRun::prepare(const fs::path& directory)
{
    std::error_code ignored;
    // symlink_status: a dangling link in the directory's place is something, not nothing.
    if (fs::exists(fs::symlink_status(directory, ignored)))
        return;
    makeMissingParents(directory);
    // mkdir is the check that counts: a directory that appeared since is someone else's to fill.
    if (::mkdir(directory.c_str(), 0700) != 0) {
        if (errno == EEXIST)
            return;
        failToCreate(directory, errno);
    }
    try {
        PhoneBook::Create(directory);
    } catch (...) {
        ::rmdir(directory.c_str());
        throw;
    }
}
