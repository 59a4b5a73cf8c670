/*
 * Runs imports of arbitrary bytes against a phone book whose starting content is known exactly.
 * The constructor builds that book once and keeps both its file bytes and its rows. Each run then
 * writes the input, restores the book from the bytes, opens it and imports; the outcome picks the
 * check, checkImported after a summary and checkUnchanged after an expected error. Both compare
 * the store with the kept rows, and a broken rule ends the process through require.
 */
#include "ImportFuzz.h"

#include "ExchangeError.h"
#include "Importer.h"
#include "PhoneBook.h"
#include "StoreImport.h"
#include "Text.h"

#include "EngineError.h"
#include "TableFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Entries the book holds before every import: Turkish letters whose case rules differ, a name
// the seeds import too, and a numbered name that a numbering import must step over.
const std::vector<std::vector<std::string>> kKnownEntries = {
    {"Deniz", "Eski", "0312 000 00 00", ""},
    {"\xC4\xB0smail", "I\xC5\x9F\xC4\xB1k", "0212 555 12 34", "0532 111 22 33"},
    {"\xC4\xB1lgaz", "", "", "0216 333 44 55"},
    {"Ali", "", "1", ""},
    {"Ali (2)", "Veli", "", "2"},
};

// Aborting, rather than throwing, means no catch block in run() can take a broken rule for a
// refused import. An abort also skips the exit handlers, so the temporary directory with the input
// and the book stays on disk.
void require(bool condition, const std::string& what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz: broken rule: %s\n", what.c_str());
        std::abort();
    }
}

fs::path makePrivateDirectory()
{
    std::string pattern = (fs::temp_directory_path() / "pelinta-import-fuzz-XXXXXX").string();
    // mkdtemp writes the final name over the X's in the string itself, so pattern holds the real
    // path afterwards.
    require(::mkdtemp(pattern.data()) != nullptr, "cannot make a temporary directory");
    return pattern;
}

// Directories made by this process, removed when it ends.
void removeAtExit(const fs::path& directory)
{
    // Static, so that the captureless handler below can reach it. Its construction is complete
    // before atexit is called, so the handler runs before the vector is destroyed.
    static std::vector<fs::path> made;
    // One handler serves every directory, so it is registered for the first one only.
    if (made.empty()) {
        std::atexit([] {
            // The error code keeps remove_all from throwing on a file system error; an exception
            // leaving an exit handler would terminate the process.
            std::error_code ignored;
            for (const fs::path& each : made)
                fs::remove_all(each, ignored);
        });
    }
    made.push_back(directory);
}

std::string contentsOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies the rows in the order the scan gives them; checkUnchanged compares by position and so
// depends on that order being the same each time.
std::vector<engine::Row> rowsOf(engine::Store& store)
{
    std::vector<engine::Row> rows;
    store.scan([&rows](const engine::Row& row) { rows.push_back(row); });
    return rows;
}

std::unique_ptr<engine::TableFile> openBook(const fs::path& directory)
{
    std::unique_ptr<engine::TableFile> table =
        engine::TableFile::open(directory, PhoneBook::TableName);
    // A read-only book would refuse the import's changes, and the run would then test nothing but
    // that refusal.
    require(!table->isReadOnly(), "the phone book opened read-only");
    return table;
}

// The id counts too, so an entry deleted and added again with equal values under a new id is seen
// as changed.
bool sameEntry(const engine::Row& a, const engine::Row& b)
{
    return a.id == b.id && a.values == b.values;
}

std::string describe(const engine::Row& row)
{
    std::ostringstream text;
    text << "#" << row.id;
    for (const std::string& value : row.values)
        text << " [" << value << "]";
    return text.str();
}

std::string problemsOf(engine::Store& store)
{
    std::string all;
    for (const std::string& problem : store.check())
        all += "\n  " + problem;
    return all;
}

void checkValue(const engine::Row& row, const std::string& value)
{
    // Well-formedness comes first, so that the length and NFC checks below see only valid UTF-8.
    // Length is counted in code points, not bytes: 100 two-byte letters are 200 bytes and still
    // fit.
    require(!exchange::text::invalidUtf8Offset(value), "malformed UTF-8 in " + describe(row));
    require(exchange::text::codePointCount(value) <= exchange::Importer::kMaxChars,
            "a value longer than 100 characters in " + describe(row));
    require(exchange::text::nfc(value) == value, "a value not in NFC in " + describe(row));
}

// Every policy gets its share of inputs, told by the input's length so that a replay meets the
// same one.
exchange::DuplicatePolicy policyFor(std::size_t size)
{
    constexpr exchange::DuplicatePolicy policies[] = {exchange::DuplicatePolicy::Skip,
                                                      exchange::DuplicatePolicy::Replace,
                                                      exchange::DuplicatePolicy::Number};
    // An empty input gets Skip, one of 4 bytes Replace and one of 5 bytes Number.
    return policies[size % std::size(policies)];
}

} // namespace

ImportFuzz::ImportFuzz(std::string fileName, exchange::ReadOptions read)
    : m_directory(makePrivateDirectory()), m_read(std::move(read))
{
    removeAtExit(m_directory);
    // The input has a directory of its own, so that a name such as TELEFON.DB cannot meet the
    // phone book's own files.
    fs::create_directory(m_directory / "import");
    m_input = m_directory / "import" / fileName;
    const fs::path bookDirectory = m_directory / "book";
    fs::create_directory(bookDirectory);
    PhoneBook::Create(bookDirectory);
    {
        // The block closes the table before its file is read as bytes below. The rows are read
        // back rather than taken from kKnownEntries because they must carry the ids the store gave
        // them.
        std::unique_ptr<engine::TableFile> table = openBook(bookDirectory);
        for (const std::vector<std::string>& entry : kKnownEntries)
            table->insert(entry);
        m_rows = rowsOf(*table);
    }
    require(m_rows.size() == kKnownEntries.size(), "the known entries were not all stored");
    m_book = contentsOf(bookDirectory / PhoneBook::TableName);
    require(!m_book.empty(), "the phone book file is empty");
    // This book was only the model; the runs write their copy directly into m_directory.
    fs::remove_all(bookDirectory);
}

void ImportFuzz::run(const std::uint8_t* data, std::size_t size) const
{
    writeInput(data, size);
    restoreBook();
    exchange::ImportOptions options;
    options.read = m_read;
    options.onDuplicate = policyFor(size);
    // Opened outside the try, so that a failure to open the restored book is not taken for a
    // refused import, and so that the handlers can examine the same open table.
    std::unique_ptr<engine::TableFile> table = openBook(m_directory);
    try {
        exchange::ImportSummary summary = exchange::StoreImport::run(*table, {m_input}, options);
        checkImported(*table, summary, options.onDuplicate);
    } catch (const exchange::ExchangeError&) {
        checkUnchanged(*table);
    } catch (const engine::EngineError&) {
        checkUnchanged(*table);
    }
}

void ImportFuzz::writeInput(const std::uint8_t* data, std::size_t size) const
{
    std::ofstream out(m_input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    require(out.good(), "cannot write the input file");
}

// The same phone book file before every import; the journal and lock files of the previous run
// go with the old one.
void ImportFuzz::restoreBook() const
{
    // A journal left behind could be played back into the fresh file at the next opening and
    // change the starting rows. On the first run there is nothing to remove, which is no error.
    std::error_code ignored;
    for (const char* leftover : {"telefon.db-journal", "telefon.lck"})
        fs::remove(m_directory / leftover, ignored);
    std::ofstream out(m_directory / PhoneBook::TableName, std::ios::binary | std::ios::trunc);
    out.write(m_book.data(), static_cast<std::streamsize>(m_book.size()));
    require(out.good(), "cannot write the phone book file");
}

void ImportFuzz::checkUnchanged(engine::Store& store) const
{
    store.refresh();
    const std::vector<engine::Row> rows = rowsOf(store);
    // The sizes must agree before the loop, which uses the same index in both lists.
    require(rows.size() == m_rows.size(), "a failed import changed the number of entries");
    for (std::size_t i = 0; i < rows.size(); ++i)
        require(sameEntry(rows[i], m_rows[i]),
                "a failed import changed " + describe(m_rows[i]) + " to " + describe(rows[i]));
    const std::string problems = problemsOf(store);
    require(problems.empty(), "the book is damaged after a failed import:" + problems);
}

void ImportFuzz::checkImported(engine::Store& store, const exchange::ImportSummary& summary,
                               exchange::DuplicatePolicy policy) const
{
    store.refresh();
    const std::vector<engine::Row> rows = rowsOf(store);
    // Only additions make the book grow: 5 known entries with 3 added and 2 replaced must give 8.
    require(rows.size() == m_rows.size() + summary.added,
            "the book has " + std::to_string(rows.size()) + " entries after " + summary.line() +
                " into " + std::to_string(m_rows.size()));
    require(policy == exchange::DuplicatePolicy::Replace || summary.replaced == 0,
            "entries replaced without being asked to");
    // An import that skipped everything has no first entry; one addition or replacement is enough
    // to require it.
    require(summary.firstImported.has_value() == (summary.added + summary.replaced > 0),
            "the first imported entry does not match the counts");
    if (summary.firstImported)
        require(store.byKey(*summary.firstImported).has_value(),
                "the first imported entry \"" + *summary.firstImported + "\" is not in the book");

    std::set<std::string> firstNames;
    for (const engine::Row& row : rows) {
        for (const std::string& value : row.values)
            checkValue(row, value);
        const std::string& ad = row.values.at(static_cast<std::size_t>(store.fieldIndex("AD")));
        require(!exchange::text::trimmed(ad).empty(), "a blank first name in " + describe(row));
        // Comparing bytes is enough here, because checkValue has already required NFC: one name
        // cannot appear twice in different normal forms.
        require(firstNames.insert(ad).second, "two entries named " + ad);
    }
    for (const engine::Row& known : m_rows) {
        const std::string& ad = known.values.at(static_cast<std::size_t>(store.fieldIndex("AD")));
        // Looked up by name, since new entries may stand between the known ones. Replace may
        // change the other values, but the name must still be found.
        std::optional<engine::Row> now = store.byKey(ad);
        require(now.has_value(), "the import lost " + describe(known));
        require(policy == exchange::DuplicatePolicy::Replace || sameEntry(*now, known),
                "the import changed " + describe(known) + " to " + describe(*now));
    }
    const std::string problems = problemsOf(store);
    require(problems.empty(), "the book is damaged after an import:" + problems);
    checkReopened(rows.size());
}

// What the import committed is there for the next program that opens the book.
void ImportFuzz::checkReopened(std::size_t rows) const
{
    // A second table on the same file, opened while run() still holds the first, so additions not
    // yet committed would be missing from its count.
    std::unique_ptr<engine::TableFile> table = openBook(m_directory);
    require(rowsOf(*table).size() == rows, "the book reads differently after reopening");
}
