#pragma once

// pelinta-table: the phone book from a terminal. Reads its arguments, runs one command on the
// table in the data directory and reports the way command-line tools do: results on `out`, one
// line per problem on `err` starting with the program's name, and the exit status
//   0  done; 1  `find` found nothing or `check` found problems; 2  the command failed (bad
//   arguments, a missing or unusable table, any engine error).
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace tools {

class TableTool {
public:
    static constexpr int kOk = 0;
    static constexpr int kNotFound = 1;
    static constexpr int kFailed = 2;

    // `defaultDirectory` is used when no --dir is given.
    TableTool(std::filesystem::path defaultDirectory, std::ostream& out, std::ostream& err);

    int run(const std::vector<std::string>& arguments);

    static std::string usage();

private:
    int runCommand(const std::vector<std::string>& words);
    int create();
    int list();
    int find(const std::string& field, const std::string& text);
    int check();
    int generate(const std::string& count);

    std::filesystem::path m_directory;
    bool m_seedGiven = false;
    std::uint64_t m_seed = 0;
    std::ostream& m_out;
    std::ostream& m_err;
};

} // namespace tools
