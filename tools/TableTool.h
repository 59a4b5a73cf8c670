#pragma once

// pelinta-table: the phone book from a terminal. Reads its arguments, runs one command on the
// phone book (the program's, unless told another) and reports the way command-line tools do:
// results on `out`, one line per problem on `err` starting with the program's name, and the
// exit status
//   0  done; 1  `find` found nothing or `check` found problems; 2  the command failed (bad
//   arguments, a missing or unusable table, any engine error).
#include "CommandLine.h"
#include "Importer.h"
#include "StoreLocation.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace carddav {
class AddressBook;
}

namespace tools {

class TableTool {
public:
    static constexpr int kOk = 0;
    static constexpr int kNotFound = 1;
    static constexpr int kFailed = 2;

    // Without --dir or --database, the phone book is on the server that PhoneBook names from the
    // environment (as the program finds it), else in `defaultDirectory`.
    TableTool(std::filesystem::path defaultDirectory, std::ostream& out, std::ostream& err);

    int run(const std::vector<std::string>& arguments);

    static std::string usage();
    // Imports of fewer entries end before anyone would want to know how far they are.
    static constexpr std::size_t kProgressFrom = 5000;

private:
    void takeOptions(const CommandLine& line);
    int runCommand(const std::vector<std::string>& words);
    void reportEngineError(const std::string& message, std::uint16_t code);
    int create();
    int list();
    int find(const std::string& field, const std::string& text);
    int findNumber(const std::string& number);
    int sync();
    int undoSync(engine::Store& table, carddav::AddressBook& addressBook);
    int check();
    int generate(const std::string& count);
    int import(const std::vector<std::string>& files);
    exchange::ImportOptions importOptions() const;
    int exportTo(const std::string& file);
    int copy();
    engine::StoreLocation location() const;
    std::unique_ptr<engine::Store> openTable(engine::OpenOptions options = {}) const;

    std::filesystem::path m_directory;
    std::string m_database; // a libpq connection string: the phone book is on that server
    std::string m_from, m_to;
    // Options of generate, import and export, as given (empty when not).
    std::string m_seed, m_format, m_encoding, m_onDuplicate, m_vcardVersion, m_url, m_user;
    bool m_raw = false;                                              // export --format csv --raw
    bool m_dryRun = false, m_allowDeletions = false, m_undo = false; // sync
    std::ostream& m_out;
    std::ostream& m_err;
};

} // namespace tools
