#pragma once

#include <filesystem>
#include <functional>
#include <string>

// Tests run as root in CI, and root ignores file modes. Read-only cases therefore run the code
// under test in a child process that has dropped to the unprivileged user nobody (65534). The
// child's body returns an empty string on success or a description of what went wrong.
std::string runAsUnprivileged(const std::function<std::string()>& body);

// Makes `path` and the directories above it traversable by others, so nobody can reach it.
void makeReachableByOthers(const std::filesystem::path& path);
