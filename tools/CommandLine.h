#pragma once

// pelinta-table's command line. One table of commands (each command's arguments, its help and the
// tool's handler that runs it) and one of options (each option's name, whether it takes a value,
// and which commands take it) drive the reading of the arguments, the check that every option
// given is one the command takes, the choice of what to run, and the usage text.
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

class TableTool;
// What a command does: the tool runs it with the command's arguments.
using CommandHandler = int (TableTool::*)(const std::vector<std::string>& arguments);

// A mistake in the arguments; reported with a hint to --help.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CommandLine {
public:
    // Splits the arguments into options and words (the command and its arguments); everything
    // after "--" is a word. Throws UsageError for an unknown option or one without its value.
    explicit CommandLine(const std::vector<std::string>& arguments);

    bool helpAsked() const { return m_helpAsked; }
    const std::vector<std::string>& words() const { return m_words; }
    bool given(std::string_view option) const;
    // The value given to the option; empty when it was not given.
    std::string value(std::string_view option) const;

    // Throws UsageError unless the words name a known command with as many arguments as it takes,
    // and every option given is one that command takes.
    void checkCommand() const;
    // The handler of the command that the words name, once checkCommand() has passed.
    CommandHandler handler() const;

    // "--encoding and --on-duplicate are only for import": the option and those that share its
    // commands.
    static std::string onlyFor(std::string_view option);
    // The usage line of one command.
    static std::string usageOf(std::string_view command);
    static std::string usage();

private:
    std::vector<std::string> m_words;
    std::map<std::string, std::string, std::less<>> m_options;
    bool m_helpAsked = false;
};

} // namespace tools
