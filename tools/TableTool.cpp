#include "TableTool.h"

#include "EDBEngineError.h"
#include "EngineError.h"
#include "NameGenerator.h"
#include "PhoneBook.h"
#include "StoreLocation.h"
#include "TableGenerator.h"
#include "TerminalText.h"

#include "DuplicatePolicy.h"
#include "ExportFile.h"
#include "StoreExport.h"
#include "StoreImport.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <unistd.h>

namespace tools {
namespace {

constexpr const char* kProgram = "pelinta-table";
// How a command's own usage line begins; copy names its phone books itself.
constexpr const char* kUsage = "usage: pelinta-table [--dir DIR | --database CONNINFO] ";
constexpr const char* kCopyUsage = "usage: pelinta-table copy --from SOURCE --to TARGET";
constexpr std::int64_t kMaxGenerated = 100'000'000;

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::string trimmed(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// The engine's and the server's texts break their lines for a wider screen; a terminal line
// wants spaces.
std::string flattened(std::string text)
{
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

std::string hex4(std::uint16_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04x", code);
    return text;
}

// The engine's texts for the headline and each stack entry, then the contexts, on one line.
std::string describe(const engine::EngineError& error)
{
    std::vector<std::string> parts{error.what()};
    auto add = [&parts](std::string text) {
        text = trimmed(flattened(text));
        bool known = std::any_of(parts.begin(), parts.end(), [&text](const std::string& part) {
            return sameIgnoringCase(part, text);
        });
        if (!text.empty() && !known)
            parts.push_back(std::move(text));
    };
    for (const engine::ErrorEntry& entry : error.stack()) {
        add(std::string(engine::statusText(entry.code)));
        add(entry.context);
    }
    std::string line;
    for (const std::string& part : parts)
        line += (line.empty() ? "" : " ") + part;
    return line + " [engine status 0x" + hex4(error.code()) + "]";
}

// The data layer joins an engine error's texts with line breaks; a terminal line wants spaces.
std::string oneLine(std::string text)
{
    return flattened(std::move(text));
}

// Keeps one entry on one line whatever its fields hold, and the terminal safe from them.
void printRow(std::ostream& out, const engine::Row& row)
{
    for (size_t i = 0; i < row.values.size(); ++i)
        out << (i == 0 ? "" : "\t") << terminalValue(row.values[i]);
    out << '\n';
}

// The import limits, lowered (never raised) by PELINTA_IMPORT_MAX_ENTRIES and
// PELINTA_IMPORT_MAX_BYTES.
template <typename Number> void lowerFromEnvironment(const char* name, Number& limit)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return;
    Number value{};
    const char* end = text + std::char_traits<char>::length(text);
    auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop != end)
        throw UsageError(std::string("invalid ") + name + " '" + text + "'");
    limit = std::min(limit, value);
}

template <typename Number> Number parseNumber(const std::string& text, const char* what, Number max)
{
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 0 ||
        value > max)
        throw UsageError(std::string("invalid ") + what + " '" + text + "'");
    return value;
}

} // namespace

TableTool::TableTool(std::filesystem::path defaultDirectory, std::ostream& out, std::ostream& err)
    : m_directory(std::move(defaultDirectory)), m_out(out), m_err(err)
{
}

std::string TableTool::usage()
{
    return "Usage: pelinta-table [--dir DIR | --database CONNINFO] COMMAND [ARGS]\n"
           "\n"
           "Works on the phone book DIR/telefon.db, or with --database on the table telefon\n"
           "of the PostgreSQL server that the libpq connection string CONNINFO names.\n"
           "Without either, on the phone book that Pelinta uses: the server named by\n"
           "$PELINTA_DATABASE or the first line of ~/.config/Pelinta/database, else the file\n"
           "in $XDG_DATA_HOME/Pelinta (~/.local/share/Pelinta).\n"
           "\n"
           "Commands:\n"
           "  create              make an empty phone book (mode 0600); never overwrites one\n"
           "  list                print every entry in first-name order: AD, SOYAD, TELEFON1,\n"
           "                      TELEFON2 separated by tabs (\\t \\n \\r \\\\ and other\n"
           "                      control characters as \\xHH escaped)\n"
           "  find FIELD TEXT     print the first entry, in first-name order, whose FIELD\n"
           "                      begins with TEXT, letter case ignored\n"
           "  check               check the phone book without changing it: a file's\n"
           "                      integrity, layout and sort keys (prints \"ok\" and the\n"
           "                      collator version); on a server, its fields and NFC names\n"
           "  generate N          make a phone book of N made-up Turkish entries\n"
           "                      (--seed S picks another set; the same S gives the same set)\n"
           "  import FILE...      add the entries of vCard, CSV or Paradox (.db) files,\n"
           "                      all or nothing; the format is told from the content;\n"
           "                      at most 1 GiB of files and 10000000 entries at a time\n"
           "                      --format vcard|csv|paradox   read every file as this format\n"
           "                      --encoding utf-8|windows-1254  the text of CSV files\n"
           "                      --on-duplicate skip|replace|number  a first name already in\n"
           "                      the book is skipped (default), replaced, or numbered \" (2)\"\n"
           "  export --format vcard|csv [FILE]\n"
           "                      write every entry to FILE (mode 0600, whole or not at\n"
           "                      all), or to standard output\n"
           "                      --vcard-version 4.0|3.0 (4.0 by default)\n"
           "                      --raw  CSV values as stored: without the apostrophe before\n"
           "                      those a spreadsheet would take for formulas\n"
           "  copy --from SOURCE --to TARGET\n"
           "                      copy every entry of one phone book into another, each a\n"
           "                      directory or a connection string; all or nothing, and never\n"
           "                      into a phone book that has entries\n"
           "\n"
           "Exit status: 0 done, 1 nothing found or problems found, 2 error.\n";
}

int TableTool::run(const std::vector<std::string>& arguments)
{
    try {
        std::vector<std::string> words;
        bool directoryGiven = false;
        for (size_t i = 0; i < arguments.size(); ++i) {
            const std::string& argument = arguments[i];
            auto value = [&](const std::string& option) -> std::string {
                if (argument.size() > option.size() && argument[option.size()] == '=')
                    return argument.substr(option.size() + 1);
                if (i + 1 >= arguments.size())
                    throw UsageError("option " + option + " needs a value");
                return arguments[++i];
            };
            if (argument == "--") {
                words.insert(words.end(), arguments.begin() + static_cast<long>(i) + 1,
                             arguments.end());
                break;
            }
            if (argument == "--help" || argument == "-h") {
                m_out << usage();
                return kOk;
            }
            if (argument == "--dir" || argument.starts_with("--dir=")) {
                m_directory = value("--dir");
                directoryGiven = true;
            } else if (argument == "--database" || argument.starts_with("--database=")) {
                m_database = value("--database");
                if (m_database.empty())
                    throw UsageError("--database needs a connection string");
            } else if (argument == "--from" || argument.starts_with("--from=")) {
                m_from = value("--from");
            } else if (argument == "--to" || argument.starts_with("--to=")) {
                m_to = value("--to");
            } else if (argument == "--seed" || argument.starts_with("--seed=")) {
                m_seed = parseNumber<std::uint64_t>(value("--seed"), "seed", UINT64_MAX);
                m_seedGiven = true;
            } else if (argument == "--format" || argument.starts_with("--format=")) {
                m_format = value("--format");
            } else if (argument == "--encoding" || argument.starts_with("--encoding=")) {
                m_encoding = value("--encoding");
            } else if (argument == "--on-duplicate" || argument.starts_with("--on-duplicate=")) {
                m_onDuplicate = value("--on-duplicate");
            } else if (argument == "--vcard-version" || argument.starts_with("--vcard-version=")) {
                m_vcardVersion = value("--vcard-version");
            } else if (argument == "--raw") {
                m_raw = true;
            } else if (argument.starts_with("--")) {
                throw UsageError("unknown option '" + argument + "'");
            } else {
                words.push_back(argument);
            }
        }
        if (directoryGiven && !m_database.empty())
            throw UsageError("give either --dir or --database, not both");
        // Without either, the phone book is the one the program finds (copy names its own).
        bool copying = !words.empty() && words.front() == "copy";
        if (!directoryGiven && m_database.empty() && !copying)
            m_database = PhoneBook::ServerConnection();
        if (m_database.empty() && m_directory.empty() && !directoryGiven)
            throw UsageError(
                "no data directory: set HOME or XDG_DATA_HOME, or give --dir or --database");
        if (m_database.empty() && m_directory.empty())
            throw UsageError("--dir needs a directory");
        return runCommand(words);
    } catch (const UsageError& error) {
        m_err << kProgram << ": " << terminalText(error.what()) << "\n"
              << "Try 'pelinta-table --help'.\n";
    } catch (const engine::EngineError& error) {
        m_err << kProgram << ": " << terminalText(describe(error)) << "\n";
    } catch (const EDBEngineError& error) {
        m_err << kProgram << ": " << terminalText(oneLine(error.what())) << " [engine status 0x"
              << hex4(error.ErrorCode()) << "]\n";
    } catch (const std::exception& error) {
        m_err << kProgram << ": " << terminalText(error.what()) << "\n";
    }
    return kFailed;
}

int TableTool::runCommand(const std::vector<std::string>& words)
{
    if (words.empty())
        throw UsageError("no command given");
    const std::string& command = words.front();
    auto expectArguments = [&](size_t count, const char* shape) {
        if (words.size() != count + 1)
            throw UsageError(kUsage + command + shape);
    };
    if (m_seedGiven && command != "generate")
        throw UsageError("--seed is only for generate");
    if ((!m_from.empty() || !m_to.empty()) != (command == "copy"))
        throw UsageError(command == "copy" ? kCopyUsage : "--from and --to are only for copy");
    if (command == "copy") {
        if (words.size() != 1 || m_from.empty() || m_to.empty())
            throw UsageError(kCopyUsage);
        return copy();
    }
    if (command == "create") {
        expectArguments(0, "");
        return create();
    }
    if (command == "list") {
        expectArguments(0, "");
        return list();
    }
    if (command == "find") {
        expectArguments(2, " FIELD TEXT");
        return find(words[1], words[2]);
    }
    if (command == "check") {
        expectArguments(0, "");
        return check();
    }
    bool importOptions = !m_encoding.empty() || !m_onDuplicate.empty();
    if (importOptions && command != "import")
        throw UsageError("--encoding and --on-duplicate are only for import");
    if (!m_format.empty() && command != "import" && command != "export")
        throw UsageError("--format is only for import and export");
    if (!m_vcardVersion.empty() && command != "export")
        throw UsageError("--vcard-version is only for export");
    if (m_raw && (command != "export" || m_format != "csv"))
        throw UsageError("--raw is only for export --format csv");
    if (command == "import") {
        if (words.size() < 2)
            throw UsageError(kUsage + std::string("import [OPTIONS] FILE..."));
        return import(std::vector<std::string>(words.begin() + 1, words.end()));
    }
    if (command == "export") {
        if (words.size() > 2)
            throw UsageError(kUsage + std::string("export --format vcard|csv [FILE]"));
        return exportTo(words.size() == 2 ? words[1] : std::string());
    }
    if (command == "generate") {
        expectArguments(1, " [--seed S] N");
        return generate(words[1]);
    }
    throw UsageError("unknown command '" + command + "'");
}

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

int TableTool::create()
{
    location().create(PhoneBook::TableName, PhoneBook::StoreFields());
    m_out << "created " << location().describe(PhoneBook::TableName) << "\n";
    return kOk;
}

int TableTool::list()
{
    std::unique_ptr<engine::Store> table = openTable();
    for (std::optional<engine::Row> row = table->first(); row; row = table->next(*row))
        printRow(m_out, *row);
    return kOk;
}

int TableTool::find(const std::string& field, const std::string& text)
{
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

// Read-only on purpose: a writable opening would quietly repair stale sort keys first, and the
// check would then report on a file other than the one it was asked about.
int TableTool::check()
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
    m_err << kProgram << ": " << problems.size() << " problem(s) in " << table->description()
          << "\n";
    return kNotFound;
}

int TableTool::generate(const std::string& count)
{
    std::int64_t entries = parseNumber<std::int64_t>(count, "number of entries", kMaxGenerated);
    TableGenerator::generate(location(), entries,
                             m_seedGiven ? m_seed : NameGenerator::kDefaultSeed);
    m_out << "generated " << entries << " entries in " << location().describe(PhoneBook::TableName)
          << "\n";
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

int TableTool::import(const std::vector<std::string>& files)
{
    exchange::ImportOptions options = importOptions();
    std::unique_ptr<engine::Store> table = openTable();
    std::vector<std::filesystem::path> paths(files.begin(), files.end());
    exchange::ImportSummary summary = exchange::StoreImport::run(*table, paths, options);
    for (const exchange::Notice& notice : summary.notices)
        m_err << kProgram << ": " << terminalText(notice.describe()) << "\n";
    if (summary.noticesLeftOut > 0)
        m_err << kProgram << ": " << summary.noticesLeftOut
              << " more warnings and notes left out\n";
    m_out << summary.line() << "\n";
    return kOk;
}

int TableTool::exportTo(const std::string& file)
{
    exchange::StoreExport::Options options;
    if (m_format == "vcard")
        options.kind = exchange::StoreExport::Kind::VCard;
    else if (m_format == "csv")
        options.kind = exchange::StoreExport::Kind::Csv;
    else
        throw UsageError("export needs --format vcard or --format csv");
    if (m_vcardVersion == "3.0")
        options.version = exchange::VCardWriter::Version::V3_0;
    else if (!m_vcardVersion.empty() && m_vcardVersion != "4.0")
        throw UsageError("unknown vCard version '" + m_vcardVersion + "'; use 4.0 or 3.0");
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
int TableTool::copy()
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
    m_out << "copied " << copied << " entries from " << from->description() << " to "
          << to->description() << "\n";
    return kOk;
}

} // namespace tools
