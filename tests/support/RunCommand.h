#pragma once

#include <string>
#include <vector>

// Runs a program with `input` on its standard input and returns what it wrote to its standard
// output and error; throws std::runtime_error, with that output, when it fails.
std::string runCommand(const std::vector<std::string>& argv, const std::string& input = {});
