#pragma once

// pelinta-table as a user runs it, as a program of its own in a bare environment: the system's
// PATH, and HOME in the test's folder, on the phone book in `data`.
#include <filesystem>
#include <string>
#include <vector>

inline std::vector<std::string> toolCommand(const std::filesystem::path& home,
                                            const std::filesystem::path& data,
                                            const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{
        "env",   "-i",         "PATH=/usr/bin:/bin", "HOME=" + home.string(), PELINTA_TABLE_PATH,
        "--dir", data.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}
