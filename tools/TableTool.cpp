#include "TableTool.h"

#include "AsciiText.h"
#include "EDBEngineError.h"
#include "EngineError.h"
#include "NameGenerator.h"
#include "PhoneBook.h"
#include "PhoneNumberKey.h"
#include "StoreLocation.h"
#include "TableGenerator.h"
#include "TerminalText.h"

#include "AddressBook.h"
#include "AddressBookBinding.h"
#include "AddressBookFinder.h"
#include "BookSync.h"
#include "CardDavError.h"
#include "DuplicatePolicy.h"
#include "ExportFile.h"
#include "HttpClient.h"
#include "PasswordSource.h"
#include "ResourceProbe.h"
#include "StoreExport.h"
#include "StoreImport.h"
#include "SyncFailed.h"
#include "SyncNoticeText.h"
#include "SyncPlanText.h"
#include "SyncRefused.h"
#include "SyncSettings.h"
#include "SyncUndo.h"
#include "Text.h"
#include "Url.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tools {
namespace {

constexpr const char* kProgram = "pelinta-table";
// The highest count generate accepts; a larger one is refused before any table is created.
constexpr std::int64_t kMaxGenerated = 100'000'000;
// find's field for a number in either of the two number fields
constexpr std::string_view kAnyNumber = "TELEFON";

// The data layer joins an engine error's texts with line breaks, and the server's texts break
// their lines for a wider screen; a terminal line wants spaces.
std::string oneLine(const std::string& text)
{
    // A run of breaks and tabs becomes one space, and none is added at the start or after a space:
    // "a\r\n\tb" gives "a b". Spaces already in the text are all kept.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const bool space = c == '\r' || c == '\n' || c == '\t';
        if (!space)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

// Pads to four digits, so 0x2b becomes "002b"; a 16-bit code never needs more.
std::string hex4(std::uint16_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04x", code);
    return text;
}

// Keeps one entry on one line whatever its fields hold, and the terminal safe from them.
void printRow(std::ostream& out, const engine::Row& row)
{
    // The tab goes before each value but the first, so an empty field still keeps its column.
    for (size_t i = 0; i < row.values.size(); ++i)
        out << (i == 0 ? "" : "\t") << terminalValue(row.values[i]);
    out << '\n';
}

// The import limits, lowered (never raised) by PELINTA_IMPORT_MAX_ENTRIES and
// PELINTA_IMPORT_MAX_BYTES.
template <typename Number> void lowerFromEnvironment(const char* name, Number& limit)
{
    // A variable that is unset or empty leaves the limit alone.
    const char* text = std::getenv(name);
    if (!text || !*text)
        return;
    Number value{};
    const char* end = text + std::char_traits<char>::length(text);
    auto [stop, error] = std::from_chars(text, end, value);
    // The whole text must be a number that fits the type: "5000x" is an error, not 5000. A
    // mistyped limit therefore stops the import instead of being silently ignored.
    if (error != std::errc() || stop != end)
        throw UsageError(std::string("invalid ") + name + " '" + text + "'");
    limit = std::min(limit, value);
}

// Accepts plain digits from 0 to max. from_chars skips no spaces and takes no plus sign, and it
// stops at the first character that doesn't fit, so "1e6" fails because the end isn't reached. The
// test for negative values matters for signed types, where "-5" is read successfully.
template <typename Number> Number parseNumber(const std::string& text, const char* what, Number max)
{
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 0 ||
        value > max)
        throw UsageError(std::string("invalid ") + what + " '" + text + "'");
    return value;
}

using exchange::text::counted;

// "\"Contacts\" (https://...)", or the URL alone for an address book without a name.
std::string addressBookName(const carddav::FoundAddressBook& book)
{
    if (book.displayName.empty())
        return terminalText(book.url);
    return "\"" + terminalText(book.displayName) + "\" (" + terminalText(book.url) + ")";
}

void printAddressBooks(std::ostream& out, const std::vector<carddav::FoundAddressBook>& books)
{
    for (const carddav::FoundAddressBook& book : books)
        out << terminalText(book.displayName) << "\t" << terminalText(book.url) << "\n";
}

// Throws unless the book may sync with the address book at `url`: the one it is bound to, if it
// is bound, and one that the server calls an address book, asked before anything is written.
carddav::Resource requireUsable(carddav::HttpClient& http, const std::string& url,
                                const std::string& bound)
{
    if (!bound.empty() && bound != carddav::Url::asCollection(url))
        throw std::runtime_error("the phone book is synced with " + bound + ", not " +
                                 carddav::Url::shown(url) +
                                 "; to move it to another address book, run pelinta-table sync "
                                 "--forget first (the entries stay)");
    try {
        return carddav::ResourceProbe(http).requireAddressBook(url);
    } catch (const carddav::CardDavError& error) {
        if (error.kind() != carddav::CardDavError::Kind::NotAddressBook || bound.empty())
            throw;
        throw std::runtime_error(std::string(error.what()) +
                                 "; the phone book is synced with it: to sync with another "
                                 "address book, run pelinta-table sync --forget first");
    }
}

// The directory of a new phone book, and any missing above it, as the program makes its own:
// for its owner alone.
void makeDirectory(const std::filesystem::path& directory)
{
    std::error_code error;
    if (directory.empty() || std::filesystem::is_directory(directory, error))
        return;
    makeDirectory(directory.parent_path());
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make the directory " + terminalText(directory.string()) +
                                 ": " + std::strerror(errno));
}

} // namespace

// The streams are held by reference and must outlive the tool. The directory is only a default,
// which --dir replaces.
TableTool::TableTool(std::filesystem::path defaultDirectory, std::ostream& out, std::ostream& err)
    : m_directory(std::move(defaultDirectory)), m_out(out), m_err(err)
{
}

std::string TableTool::usage()
{
    return CommandLine::usage();
}

int TableTool::run(const std::vector<std::string>& arguments)
{
    try {
        CommandLine line(arguments);
        if (line.helpAsked()) {
            m_out << usage();
            return kOk;
        }
        takeOptions(line);
        line.checkCommand();
        const std::vector<std::string>& words = line.words();
        return (this->*line.handler())(Arguments(words.begin() + 1, words.end()));
    } catch (const UsageError& error) {
        m_err << kProgram << ": " << terminalText(error.what()) << "\n"
              << "Try 'pelinta-table --help'.\n";
    } catch (const engine::EngineError& error) {
        reportEngineError(EDBEngineError::BuildMessage(error), error.code());
    } catch (const EDBEngineError& error) {
        reportEngineError(error.what(), error.ErrorCode());
    } catch (const cardsync::SyncRefused& refused) {
        m_err << kProgram << ": " << terminalText(SyncNoticeText::worded(refused)) << "\n";
    } catch (const cardsync::SyncFailed& failed) {
        m_err << kProgram << ": " << terminalText(SyncNoticeText::worded(failed.notice())) << "\n";
    } catch (const std::exception& error) {
        m_err << kProgram << ": " << terminalText(error.what()) << "\n";
    }
    return kFailed;
}

// The data layer's message for an engine error, on one line, with the status for scripts.
void TableTool::reportEngineError(const std::string& message, std::uint16_t code)
{
    m_err << kProgram << ": " << terminalText(oneLine(message)) << " [engine status 0x"
          << hex4(code) << "]\n";
}

// Where the phone book is: --dir or --database, else the one the program finds (copy names its
// own).
void TableTool::takeOptions(const CommandLine& line)
{
    m_from = line.value("--from");
    m_to = line.value("--to");
    m_seed = line.value("--seed");
    m_format = line.value("--format");
    m_encoding = line.value("--encoding");
    m_onDuplicate = line.value("--on-duplicate");
    m_vcardVersion = line.value("--vcard-version");
    m_numberTypes = line.value("--number-types");
    m_raw = line.given("--raw");
    m_url = line.value("--url");
    m_user = line.value("--user");
    m_dryRun = line.given("--dry-run");
    m_allowDeletions = line.given("--allow-deletions");
    m_undo = line.given("--undo");
    m_list = line.given("--list");
    m_forget = line.given("--forget");
    const bool directoryGiven = line.given("--dir");
    if (directoryGiven)
        m_directory = line.value("--dir");
    m_database = line.value("--database");
    if (line.given("--database") && m_database.empty())
        throw UsageError("--database needs a connection string");
    if (directoryGiven && !m_database.empty())
        throw UsageError("give either --dir or --database, not both");
    const std::vector<std::string>& words = line.words();
    bool copying = !words.empty() && words.front() == "copy";
    if (!directoryGiven && m_database.empty() && !copying)
        m_database = PhoneBook::ServerConnection();
    if (m_database.empty() && m_directory.empty() && !directoryGiven)
        throw UsageError(
            "no data directory: set HOME or XDG_DATA_HOME, or give --dir or --database");
    if (m_database.empty() && m_directory.empty())
        throw UsageError("--dir needs a directory");
}

// A connection string wins over the directory, which may still hold its default. takeOptions makes
// sure that at least one of the two is set.
engine::StoreLocation TableTool::location() const
{
    if (!m_database.empty())
        return engine::StoreLocation::server(m_database);
    return engine::StoreLocation::directory(m_directory);
}

std::unique_ptr<engine::Store> TableTool::openTable(engine::OpenOptions options) const
{
    return location().open(PhoneBook::TableName, options);
}

int TableTool::create(const Arguments&)
{
    if (!location().onServer())
        makeDirectory(m_directory);
    location().create(PhoneBook::TableName, PhoneBook::StoreFields());
    m_out << "created " << location().describe(PhoneBook::TableName) << "\n";
    return kOk;
}

int TableTool::list(const Arguments&)
{
    std::unique_ptr<engine::Store> table = openTable();
    for (std::optional<engine::Row> row = table->first(); row; row = table->next(*row))
        printRow(m_out, *row);
    return kOk;
}

int TableTool::find(const Arguments& arguments)
{
    const std::string& field = arguments[0];
    const std::string& text = arguments[1];
    if (engine::equalsIgnoringAsciiCase(field, kAnyNumber))
        return findNumber(text);
    std::unique_ptr<engine::Store> table = openTable();
    int index = table->fieldIndex(field);
    if (index < 0) {
        std::string names;
        for (const engine::FieldInfo& info : table->fields())
            names += (names.empty() ? "" : ", ") + info.name;
        throw UsageError("field '" + field + "' not found; the table has " + names);
    }
    std::optional<engine::Row> row =
        table->locate(index, text, {.caseInsensitive = true, .partialKey = true});
    if (!row) {
        m_err << kProgram << ": no entry whose "
              << terminalText(table->fields()[static_cast<size_t>(index)].name) << " begins with '"
              << terminalText(text) << "'\n";
        return kNotFound;
    }
    printRow(m_out, *row);
    return kOk;
}

// Who called: every entry with the number in either field, however it was written.
int TableTool::findNumber(const std::string& number)
{
    // A text without a single digit is a usage error, found before the table is opened. Comparing
    // with '0' and '9' directly keeps the test independent of the locale.
    if (std::none_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw UsageError("'" + terminalText(number) + "' is no telephone number");
    std::unique_ptr<engine::Store> table = openTable();
    std::vector<engine::Row> rows = table->findByNumber(number);
    if (rows.empty()) {
        m_err << kProgram << ": no entry has the number '" << terminalText(number) << "'\n";
        return kNotFound;
    }
    for (const engine::Row& row : rows)
        printRow(m_out, row);
    return kOk;
}

// Read-only on purpose: a writable opening would quietly repair stale sort keys first, and the
// check would then report on a file other than the one it was asked about.
int TableTool::check(const Arguments&)
{
    std::unique_ptr<engine::Store> table = openTable({.readOnly = true});
    std::vector<std::string> problems = table->check();
    for (const std::string& problem : problems)
        m_out << terminalText(problem) << "\n";
    if (problems.empty())
        m_out << "ok\n";
    if (std::string collator = table->collatorVersion(); !collator.empty())
        m_out << "collator " << collator << "\n";
    if (problems.empty())
        return kOk;
    m_err << kProgram << ": " << counted(problems.size(), "problem", "problems") << " in "
          << table->description() << "\n";
    return kNotFound;
}

// The address book from the settings file, overridden by --url and --user; a URL that names a
// server only is the address book found there (or, once the book is synced, the one it is synced
// with on that server). Notices, such as conflicts settled or entries left for the next sync, go
// to standard error. --dry-run prints the plan instead; a plan the deletion guard refuses fails
// with its message. --undo puts back what the last sync removed or overwrote. --list prints the
// address books found instead; --forget unbinds the book.
int TableTool::sync(const Arguments&)
{
    cardsync::SyncSettings settings =
        cardsync::SyncSettings::read(cardsync::SyncSettings::defaultPath());
    if (!m_url.empty())
        settings.url = m_url;
    if (!m_user.empty())
        settings.user = m_user;
    const bool otherSyncOptions = m_dryRun || m_allowDeletions || m_undo;
    if ((m_list && m_forget) || ((m_list || m_forget) && otherSyncOptions))
        throw UsageError("--list and --forget go alone, without other options of sync's");
    if (m_forget)
        return forgetAddressBook();
    settings.check();
    std::unique_ptr<engine::Store> table = openTable();
    carddav::PasswordSource::Options passwordOptions;
    passwordOptions.notice = [this](const std::string& notice) {
        m_err << kProgram << ": " << terminalText(notice) << "\n";
    };
    const std::string password =
        carddav::PasswordSource(passwordOptions).passwordFor(settings.url, settings.user);
    carddav::HttpClient http({settings.user, password});
    if (m_list)
        return listAddressBooks(http, settings.url);
    const std::optional<ChosenAddressBook> chosen = addressBookUrl(http, *table, settings.url);
    if (!chosen)
        return kFailed;
    carddav::AddressBook addressBook(http, chosen->url);
    if (chosen->probed && chosen->probed->refusesSyncCollection)
        addressBook.knowRefusesSyncCollection();
    bool asked = chosen->probed.has_value();
    const auto askIfNotYet = [&] {
        if (!asked)
            requireUsable(http, chosen->url, carddav::Url::asCollection(chosen->url));
        asked = true;
    };
    if (m_undo) {
        askIfNotYet();
        return undoSync(*table, addressBook);
    }
    cardsync::SyncReport report;
    try {
        report = cardsync::BookSync(*table, addressBook, {m_dryRun, m_allowDeletions, askIfNotYet})
                     .run();
    } catch (const carddav::CardDavError&) {
        // The book's own address book may be gone, or be something else now: the server's
        // answer about it then says so, rather than the failure of the listing.
        askIfNotYet();
        throw;
    }
    printNotices(report.notices);
    if (m_dryRun) {
        for (const cardsync::SyncPlan::Action& action : report.plan)
            m_out << terminalText(SyncPlanText::worded(action)) << "\n";
        m_out << "dry run: " << counted(report.plan.size(), "action", "actions")
              << ", nothing changed\n";
        return kOk;
    }
    m_out << report.line() << "\n";
    return kOk;
}

void TableTool::printNotices(const std::vector<cardsync::SyncNotice>& notices)
{
    for (const cardsync::SyncNotice& notice : notices)
        m_err << kProgram << ": " << terminalText(SyncNoticeText::worded(notice)) << "\n";
}

int TableTool::undoSync(engine::Store& table, carddav::AddressBook& addressBook)
{
    cardsync::UndoReport report = cardsync::SyncUndo(table, addressBook).run();
    printNotices(report.notices);
    m_out << report.line() << "\n";
    return kOk;
}

// The address book to sync with: `url` itself, unless it names a server only. Then the book's
// own address book on that server, else the user's one address book there (nullopt when there
// are several or none). Any but the book's own is asked of the server now: the book's own was
// found to be an address book when the book was bound to it.
std::optional<TableTool::ChosenAddressBook>
TableTool::addressBookUrl(carddav::HttpClient& http, engine::Store& table, const std::string& url)
{
    const std::string bound = cardsync::AddressBookBinding(table).boundUrl();
    std::optional<std::string> chosen = url;
    if (carddav::AddressBookFinder::namesServerOnly(url)) {
        const bool boundThere =
            !bound.empty() && carddav::Url::host(bound) == carddav::Url::host(url);
        chosen = boundThere ? bound : foundAddressBook(http, url);
    }
    if (!chosen)
        return std::nullopt;
    if (!bound.empty() && bound == carddav::Url::asCollection(*chosen))
        return ChosenAddressBook{*chosen, std::nullopt};
    return ChosenAddressBook{*chosen, requireUsable(http, *chosen, bound)};
}

// The user's one address book on the server; several, or none, are listed, and nullopt returned.
std::optional<std::string> TableTool::foundAddressBook(carddav::HttpClient& http,
                                                       const std::string& serverUrl)
{
    const std::vector<carddav::FoundAddressBook> found =
        carddav::AddressBookFinder(http, serverUrl).find();
    if (found.size() == 1) {
        m_err << kProgram << ": found the address book " << addressBookName(found.front()) << "\n";
        return found.front().url;
    }
    m_err << kProgram << ": " << terminalText(carddav::Url::shown(serverUrl)) << " has "
          << counted(found.size(), "address book", "address books")
          << " for the user; give the one to sync with as --url, or as url in "
          << terminalText(cardsync::SyncSettings::defaultPath().string()) << "\n";
    printAddressBooks(m_err, found);
    return std::nullopt;
}

// The address books on the URL's server, one a line: display name, a tab, URL.
int TableTool::listAddressBooks(carddav::HttpClient& http, const std::string& url)
{
    const std::vector<carddav::FoundAddressBook> found =
        carddav::AddressBookFinder(http, carddav::Url::origin(url) + "/").find();
    printAddressBooks(m_out, found);
    if (!found.empty())
        return kOk;
    m_err << kProgram << ": no address book for the user on "
          << terminalText(carddav::Url::origin(url)) << "\n";
    return kNotFound;
}

int TableTool::forgetAddressBook()
{
    std::unique_ptr<engine::Store> table = openTable();
    const std::string was = cardsync::AddressBookBinding(*table).forget();
    if (was.empty()) {
        m_out << "the phone book was not synced with an address book\n";
        return kOk;
    }
    m_out << "the phone book is no longer synced with " << terminalText(was)
          << "; its entries stay, and the next sync pairs them with the cards by first name, as "
             "a first sync does\n";
    return kOk;
}

int TableTool::generate(const Arguments& arguments)
{
    std::int64_t entries =
        parseNumber<std::int64_t>(arguments[0], "number of entries", kMaxGenerated);
    std::uint64_t seed = m_seed.empty() ? NameGenerator::kDefaultSeed
                                        : parseNumber<std::uint64_t>(m_seed, "seed", UINT64_MAX);
    TableGenerator::generate(location(), entries, seed);
    m_out << "generated " << counted(entries, "entry", "entries") << " in "
          << location().describe(PhoneBook::TableName) << "\n";
    return kOk;
}

exchange::ImportOptions TableTool::importOptions() const
{
    exchange::ImportOptions options;
    if (!m_format.empty()) {
        options.read.format = exchange::formatNamed(m_format);
        if (!options.read.format)
            throw UsageError("unknown format '" + m_format + "'; use vcard, csv or paradox");
    }
    // Only CSV files leave their encoding to be told; every other format names its own.
    if (!m_encoding.empty() && options.read.format && options.read.format != exchange::Format::Csv)
        throw UsageError("--encoding is only for CSV files, and --format " + m_format +
                         " reads none");
    if (m_encoding == "utf-8" || m_encoding == "utf8")
        options.read.csv.encoding = exchange::CsvOptions::Encoding::Utf8;
    else if (m_encoding == "windows-1254" || m_encoding == "cp1254")
        options.read.csv.encoding = exchange::CsvOptions::Encoding::Windows1254;
    else if (!m_encoding.empty())
        throw UsageError("unknown encoding '" + m_encoding + "'; use utf-8 or windows-1254");
    lowerFromEnvironment("PELINTA_IMPORT_MAX_ENTRIES", options.limits.maxEntries);
    lowerFromEnvironment("PELINTA_IMPORT_MAX_BYTES", options.limits.maxBytes);
    if (!m_onDuplicate.empty()) {
        std::optional<exchange::DuplicatePolicy> policy =
            exchange::duplicatePolicyNamed(m_onDuplicate);
        if (!policy)
            throw UsageError("unknown --on-duplicate '" + m_onDuplicate +
                             "'; use skip, replace or number");
        options.onDuplicate = *policy;
    }
    // Large imports tell a person at a terminal how far they are; scripts hear nothing.
    if (::isatty(STDERR_FILENO)) {
        options.onProgress = [this](std::size_t done, std::size_t total) {
            if (total < kProgressFrom)
                return;
            m_err << "\r" << kProgram << ": " << done << " of " << total << " entries"
                  << (done == total ? "\n" : "") << std::flush;
        };
    }
    return options;
}

int TableTool::import(const Arguments& files)
{
    exchange::ImportOptions options = importOptions();
    std::unique_ptr<engine::Store> table = openTable();
    std::vector<std::filesystem::path> paths(files.begin(), files.end());
    exchange::ImportSummary summary = exchange::StoreImport::run(*table, paths, options);
    for (const exchange::Notice& notice : summary.notices)
        m_err << kProgram << ": " << terminalText(notice.describe()) << "\n";
    if (summary.noticesLeftOut > 0)
        m_err << kProgram << ": "
              << counted(summary.noticesLeftOut, "more warning or note", "more warnings and notes")
              << " left out\n";
    m_out << summary.line() << "\n";
    return kOk;
}

// "cell,home": the kinds of TELEFON1 and TELEFON2, both named.
exchange::VCardWriter::NumberKinds TableTool::numberKinds(const std::string& names)
{
    const std::size_t comma = names.find(',');
    const std::string first = names.substr(0, comma);
    const std::string second = comma == std::string::npos ? std::string() : names.substr(comma + 1);
    const auto kind1 = exchange::VCardWriter::numberKindNamed(first);
    const auto kind2 = exchange::VCardWriter::numberKindNamed(second);
    if (!kind1 || !kind2)
        throw UsageError("--number-types takes two kinds, for TELEFON1 and TELEFON2, such as "
                         "'cell,home'; each one of home, work, cell, fax or voice");
    return {*kind1, *kind2};
}

int TableTool::exportTo(const Arguments& arguments)
{
    const std::string file = arguments.empty() ? std::string() : arguments[0];
    exchange::StoreExport::Options options;
    std::optional<exchange::Format> format = exchange::formatNamed(m_format);
    if (m_raw && format != exchange::Format::Csv)
        throw UsageError(CommandLine::onlyFor("--raw"));
    if (!m_vcardVersion.empty() && format != exchange::Format::VCard)
        throw UsageError(CommandLine::onlyFor("--vcard-version"));
    if (!m_numberTypes.empty() && format != exchange::Format::VCard)
        throw UsageError(CommandLine::onlyFor("--number-types"));
    if (format == exchange::Format::VCard)
        options.kind = exchange::StoreExport::Kind::VCard;
    else if (format == exchange::Format::Csv)
        options.kind = exchange::StoreExport::Kind::Csv;
    else
        throw UsageError("export needs --format vcard or --format csv");
    if (m_vcardVersion == "3.0")
        options.version = exchange::VCardWriter::Version::V3_0;
    else if (!m_vcardVersion.empty() && m_vcardVersion != "4.0")
        throw UsageError("unknown vCard version '" + m_vcardVersion + "'; use 4.0 or 3.0");
    if (!m_numberTypes.empty())
        options.numberKinds = numberKinds(m_numberTypes);
    if (m_raw)
        options.csvValues = exchange::CsvWriter::Values::Raw;
    std::unique_ptr<engine::Store> table = openTable({.readOnly = true});
    if (file.empty()) {
        exchange::StoreExport::run(*table, m_out, options);
        return kOk;
    }
    // Private and whole: a temporary file of mode 0600 beside the target, renamed over it once
    // complete and on the disk; removed when anything fails, or when the export is interrupted.
    exchange::ExportFile::removeOnSignals();
    exchange::StoreExport::toFile(*table, file, options);
    return kOk;
}

// All or nothing: the entries go over in one bulk load, and a target that this copy created is
// removed again when the copy fails, at whatever step after its creation. A target that existed
// before is never removed, and one that has entries is never touched.
int TableTool::copy(const Arguments&)
{
    engine::StoreLocation source = engine::StoreLocation::parse(m_from);
    engine::StoreLocation target = engine::StoreLocation::parse(m_to);
    std::unique_ptr<engine::Store> from = source.open(PhoneBook::TableName, {.readOnly = true});
    bool created = false;
    std::unique_ptr<engine::Store> to;
    try {
        to = target.open(PhoneBook::TableName);
    } catch (const engine::EngineError& error) {
        if (error.status() != engine::Status::TableMissing)
            throw;
        target.create(PhoneBook::TableName, PhoneBook::StoreFields());
        created = true;
    }
    if (!created && !to->isEmpty())
        throw std::runtime_error("the target " + to->description() +
                                 " has entries; copy only into an empty phone book");
    std::int64_t copied = 0;
    try {
        if (created)
            to = target.open(PhoneBook::TableName);
        std::unique_ptr<engine::BulkLoad> load = to->startBulkLoad();
        from->scan([&](const engine::Row& row) {
            load->insert(row.values);
            ++copied;
        });
        load->commit();
    } catch (...) {
        to.reset();
        if (created && !target.remove(PhoneBook::TableName))
            m_err << kProgram << ": cannot remove " << target.describe(PhoneBook::TableName)
                  << ", which this copy made\n";
        throw;
    }
    m_out << "copied " << counted(copied, "entry", "entries") << " from " << from->description()
          << " to " << to->description() << "\n";
    return kOk;
}

} // namespace tools
