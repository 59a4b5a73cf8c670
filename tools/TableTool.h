#pragma once

// pelinta-table: the phone book from a terminal. Reads its arguments, runs one command on the
// phone book (the program's, unless told another) and reports the way command-line tools do:
// results on `out`, one line per problem on `err` starting with the program's name, and the
// exit status
//   0  done; 1  `find` or `sync --list` found nothing, or `check` found problems; 2  the command
//   failed (bad arguments, a missing or unusable table, any engine error, a sync refused).
#include "CommandLine.h"
#include "Importer.h"
#include "ResourceProbe.h"
#include "StoreLocation.h"
#include "SyncNotice.h"
#include "VCardWriter.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace carddav {
class AddressBook;
class HttpClient;
} // namespace carddav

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

    // The commands, each run with its arguments (the words after its name), as CommandLine's
    // table of commands names them.
    using Arguments = std::vector<std::string>;
    int create(const Arguments& arguments);
    int list(const Arguments& arguments);
    int find(const Arguments& arguments);
    int check(const Arguments& arguments);
    int generate(const Arguments& arguments);
    int import(const Arguments& arguments);
    int exportTo(const Arguments& arguments);
    static exchange::VCardWriter::NumberKinds numberKinds(const std::string& names);
    int sync(const Arguments& arguments);
    int copy(const Arguments& arguments);

private:
    void takeOptions(const CommandLine& line);
    void reportEngineError(const std::string& message, std::uint16_t code);
    int findNumber(const std::string& number);
    struct ChosenAddressBook {
        std::string url;
        // What the server said of it; nullopt for the book's own address book, which is asked
        // only before a sync writes to it.
        std::optional<carddav::Resource> probed;
    };
    std::optional<ChosenAddressBook> addressBookUrl(carddav::HttpClient& http, engine::Store& table,
                                                    const std::string& url);
    std::optional<std::string> foundAddressBook(carddav::HttpClient& http,
                                                const std::string& serverUrl);
    int listAddressBooks(carddav::HttpClient& http, const std::string& url);
    int forgetAddressBook();
    int undoSync(engine::Store& table, carddav::AddressBook& addressBook);
    void printNotices(const std::vector<cardsync::SyncNotice>& notices);
    exchange::ImportOptions importOptions() const;
    engine::StoreLocation location() const;
    std::unique_ptr<engine::Store> openTable(engine::OpenOptions options = {}) const;

    std::filesystem::path m_directory;
    std::string m_database; // a libpq connection string: the phone book is on that server
    std::string m_from, m_to;
    // Options of generate, import and export, as given (empty when not).
    std::string m_seed, m_format, m_encoding, m_onDuplicate, m_vcardVersion, m_url, m_user;
    std::string m_numberTypes; // export --format vcard --number-types
    bool m_raw = false;        // export --format csv --raw
    bool m_dryRun = false, m_allowDeletions = false, m_undo = false; // sync
    bool m_list = false, m_forget = false;                           // sync
    std::ostream& m_out;
    std::ostream& m_err;
};

} // namespace tools
