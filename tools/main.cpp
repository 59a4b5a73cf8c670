/*
 * Runs one command with the arguments after the program's name, and turns a failed write to
 * standard output into a failure status.
 */
#include "PhoneBook.h"
#include "TableTool.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    tools::TableTool tool(
        PhoneBook::DataDirectory(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")), std::cout,
        std::cerr);
    int status = tool.run(std::vector<std::string>(argv + 1, argv + argc));
    // Buffered output must be written before the stream's state can reveal a failure.
    std::cout.flush();
    return std::cout ? status : tools::TableTool::kFailed;
}
