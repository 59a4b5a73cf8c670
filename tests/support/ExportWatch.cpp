#include "ExportWatch.h"

#include <signal.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The export writes into a temporary file of this name beside its target, renamed at the end.
bool exportHasBegun(const fs::path& directory)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        std::error_code ignored;
        if (entry.path().filename().string().starts_with(".pelinta-export-") &&
            fs::file_size(entry.path(), ignored) > 0)
            return true;
    }
    return false;
}

} // namespace

bool stopWhenExportBegins(pid_t pid, const fs::path& directory)
{
    for (int i = 0; i < 60'000; ++i) {
        if (exportHasBegun(directory)) {
            ::kill(pid, SIGSTOP);
            return true;
        }
        ::usleep(1000);
    }
    return false;
}
