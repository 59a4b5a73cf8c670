#pragma once

#include <sys/types.h>

#include <filesystem>

// Stops (SIGSTOP) the export running as `pid` once its temporary file in `directory` holds its
// first entries, so that a test can act while the export is half done; waits up to a minute.
// False if the export never began.
bool stopWhenExportBegins(pid_t pid, const std::filesystem::path& directory);
