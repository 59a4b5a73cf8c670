#pragma once

#include <string>
#include <vector>

// Runs a program with `input` on its standard input and returns what it wrote to its standard
// output and error; throws std::runtime_error, with that output, when it fails.
std::string runCommand(const std::vector<std::string>& argv, const std::string& input = {});

// The same for a program whose failure is part of what is checked: never throws for its exit
// status, which ends the output as "exit N\n".
std::string runCommandWithStatus(const std::vector<std::string>& argv);
