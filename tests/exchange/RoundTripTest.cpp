// What we export comes back the same: imported into an empty phone book by our own readers, and
// read by independent parsers (python3-vobject for vCard, Python's csv module).
#include "ContactMatchers.h"
#include "CsvWriter.h"
#include "Importer.h"
#include "InMemoryPhoneBook.h"
#include "PhoneBook.h"
#include "StoreExport.h"
#include "StoreLocation.h"
#include "SyncLedger.h"
#include "TempDir.h"
#include "TestServer.h"
#include "VCardWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the child
// inherits the test's environment.
extern char** environ;

using exchange::CsvWriter;
using exchange::VCardWriter;

namespace {

// Turkish letters, the characters that mean something in vCard or CSV, line breaks, values of the
// full 100 characters, an entry with a first name only. In byte order, as the test book keeps them.
const std::vector<Fields>& exportedEntries()
{
    // The order matters, because the test book returns entries sorted by bytes: "A" is 41, "Ç" C3
    // 87, "Ü" C3 9C and "İ" C4 B0. Full-length values count characters, not bytes: "Çok uzun " has
    // 9 and 91 more make 100, while the UTF-8 text is longer.
    static const std::vector<Fields> entries = {
        {"Ali, Veli; Can", "Öz\\Er", "+90 505, dahili 12", "0216;2"},
        {"Ayşe", "Yılmaz", "0532 111 22 33", "(0212) 555 10 20"},
        {"Çok uzun " + std::string(91, 'a'), std::string(100, 'x'),
         "ğüşıöçĞÜŞİÖÇ" + std::string(88, '9'), std::string(100, '1')},
        {"Ünlü", "", "", ""},
        {"İki\nsatır", "\"Tırnak\" içinde", "0555", ""},
    };
    return entries;
}

// Any format other than "csv" and "vcard3" gives vCard 4.0. The path is returned so that a call
// can stand directly where a file is expected.
std::filesystem::path exportTo(const std::filesystem::path& file, const std::string& format)
{
    std::ofstream out(file, std::ios::binary);
    if (format == "csv") {
        // As stored: a guarded value would come back with the apostrophe before it.
        CsvWriter writer(out, CsvWriter::Values::Raw);
        for (const Fields& f : exportedEntries())
            writer.write(contactOf(f));
    } else {
        VCardWriter writer(out, format == "vcard3" ? VCardWriter::Version::V3_0
                                                   : VCardWriter::Version::V4_0);
        for (const Fields& f : exportedEntries())
            writer.write(contactOf(f));
    }
    // The stream is closed as the function returns, so the file is complete by the time the caller
    // opens it.
    return file;
}

// Runs a program without a shell; returns its exit status and standard output.
std::pair<int, std::string> run(std::vector<std::string> arguments)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its standard output into the pipe and closes its copy of the read end.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    // The arguments were taken by value, so these pointers are writable and stay valid through the
    // spawn.
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // argv[0] has to be a path, since posix_spawn does not search PATH. It returns an error number
    // instead of setting errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string output;
    std::array<char, 4096> buffer;
    ssize_t n;
    // Two orders matter here. The parent's write end is closed first, or read would never report
    // the end of the output. The output is drained before waitpid, or a child that fills the pipe
    // would block while the parent waits for it.
    while ((n = ::read(pipeEnds[0], buffer.data(), buffer.size())) > 0)
        output.append(buffer.data(), static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    // After a failed spawn there is no child to wait for, and pid cannot be relied on, so waitpid
    // is skipped.
    if (spawned != 0 || ::waitpid(pid, &status, 0) < 0)
        return {-1, output};
    // A child ended by a signal has no exit status and is reported as -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Two digits make one byte: "41C59F" becomes "Aş". Hex keeps tabs and line breaks inside values
// apart from those that separate fields and entries. Empty text gives an empty string.
std::string unhexed(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The independent parser's entries: one vector of fields per line of its output.
std::vector<std::vector<std::string>> readByPython(const std::string& kind,
                                                   const std::filesystem::path& file)
{
    const auto [status, output] =
        run({PELINTA_SYSTEM_PYTHON, PELINTA_READ_EXPORT_SCRIPT, kind, file.string()});
    // An EXPECT, because ASSERT cannot be used in a function that returns a value; what output
    // there is still gets parsed.
    EXPECT_EQ(status, 0) << output;
    std::vector<std::vector<std::string>> entries;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        const std::string line = output.substr(start, end - start);
        // A last line without a line break still counts as an entry.
        start = end == std::string::npos ? output.size() : end + 1;
        std::vector<std::string> fields;
        std::size_t from = 0;
        while (true) {
            const std::size_t tab = line.find('\t', from);
            // Without a further tab the length is huge and substr stops at the end of the line.
            // Two tabs in a row give an empty field, so positions are kept.
            fields.push_back(unhexed(line.substr(from, tab - from)));
            if (tab == std::string::npos)
                break;
            from = tab + 1;
        }
        entries.push_back(fields);
    }
    return entries;
}

TEST(RoundTrip, ExportedFilesImportIntoAnEmptyBookAsTheSameEntries)
{
    TempDir dir;
    for (const std::string format : {"vcard", "vcard3", "csv"}) {
        SCOPED_TRACE(format);
        // A new book for each format, or the second import would meet the first one's names and no
        // longer add all five.
        InMemoryPhoneBook book;
        const auto summary =
            exchange::Importer(book).importFiles({exportTo(dir / ("out." + format), format)});
        EXPECT_EQ(book.entries(), exportedEntries());
        EXPECT_EQ(summary.line(), "5 added, 0 replaced, 0 skipped");
        EXPECT_TRUE(summary.notices.empty());
    }
}

TEST(RoundTrip, VobjectReadsOurVCardsAsWritten)
{
    TempDir dir;
    for (const auto& [format, version] : {std::pair("vcard", "4.0"), std::pair("vcard3", "3.0")}) {
        SCOPED_TRACE(format);
        std::vector<std::vector<std::string>> expected;
        for (const Fields& f : exportedEntries()) {
            // An entry without a last name must have no trailing space: "Ünlü" stays "Ünlü".
            const std::string fn = f[1].empty() ? f[0] : f[0] + " " + f[1];
            std::vector<std::string> fields = {version, f[0], "", f[1], fn};
            // An empty number is expected to leave no field at all, so rows differ in length: 7
            // fields for "Ayşe", 6 for the entry with a line break in its name, 5 for "Ünlü".
            for (const std::string& tel : {f[2], f[3]}) {
                if (!tel.empty())
                    fields.push_back(tel);
            }
            expected.push_back(fields);
        }
        EXPECT_EQ(readByPython("vcard", exportTo(dir / "out.vcf", format)), expected);
    }
}

// Each entry's card in a file of its own, as address books that keep a directory of cards want.
void exportAsCardDirectory(const std::filesystem::path& directory, VCardWriter::Version version,
                           const std::vector<Fields>& entries)
{
    std::filesystem::create_directories(directory);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::ofstream out(directory / (std::to_string(i) + ".vcf"), std::ios::binary);
        VCardWriter(out, version).write(contactOf(entries[i]), "pelinta-test-" + std::to_string(i));
    }
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Address books with readers of their own get the numbers of our cards too: khard (vobject's
// parser, but its own idea of a phone number) from the cards as they are, in both versions.
TEST(RoundTrip, KhardReadsBothNumbersOfOurVCards)
{
    TempDir dir;
    // khard prints a line a number, so a name holding a line break would split its line.
    std::vector<Fields> entries;
    for (const Fields& f : exportedEntries()) {
        if (f[0].find('\n') == std::string::npos)
            entries.push_back(f);
    }
    for (const auto version : {VCardWriter::Version::V4_0, VCardWriter::Version::V3_0}) {
        SCOPED_TRACE(version == VCardWriter::Version::V4_0 ? "4.0" : "3.0");
        const std::filesystem::path cards = dir / "cards";
        std::filesystem::remove_all(cards);
        exportAsCardDirectory(cards, version, entries);
        const std::filesystem::path config = dir / "khard.conf";
        std::ofstream(config) << "[addressbooks]\n[[book]]\npath = " << cards.string()
                              << "\n[general]\ndefault_action = list\n";
        const auto [status, output] =
            run({PELINTA_KHARD, "-c", config.string(), "phone", "--parsable"});
        ASSERT_EQ(status, 0) << output;
        std::multiset<std::pair<std::string, std::string>> read, expected;
        for (const std::string& line : linesOf(output)) {
            const std::size_t tab = line.find('\t');
            const std::size_t tab2 = line.find('\t', tab + 1);
            read.insert({line.substr(tab + 1, tab2 - tab - 1), line.substr(0, tab)});
        }
        for (const Fields& f : entries) {
            const std::string fn = f[1].empty() ? f[0] : f[0] + " " + f[1];
            for (const std::string& tel : {f[2], f[3]}) {
                if (!tel.empty())
                    expected.insert({fn, tel});
            }
        }
        EXPECT_EQ(read, expected);
    }
}

// abook files a number only under a kind it knows (home, work, cell, fax) or none at all, and
// keeps one of each; with the kinds named, it gets both numbers in the places the user chose.
TEST(RoundTrip, AbookReadsBothNumbersOnceTheirKindsAreNamed)
{
    TempDir dir;
    const std::vector<Fields> entries = {{"Ayşe", "Yılmaz", "0532 111 22 33", "(0212) 555 10 20"},
                                         {"Ünlü", "", "", "0555"}};
    for (const auto version : {VCardWriter::Version::V4_0, VCardWriter::Version::V3_0}) {
        SCOPED_TRACE(version == VCardWriter::Version::V4_0 ? "4.0" : "3.0");
        const std::filesystem::path file = dir / "export.vcf";
        {
            std::ofstream out(file, std::ios::binary);
            VCardWriter writer(out, version,
                               {VCardWriter::NumberKind::Cell, VCardWriter::NumberKind::Home});
            for (const Fields& f : entries)
                writer.write(contactOf(f));
        }
        const auto [status, output] = run({PELINTA_ABOOK, "--convert", "--informat", "vcard",
                                           "--infile", file.string(), "--outformat", "abook"});
        ASSERT_EQ(status, 0) << output;
        std::vector<std::string> fields;
        for (const std::string& line : linesOf(output)) {
            for (const char* key : {"name=", "mobile=", "phone="}) {
                if (line.starts_with(key))
                    fields.push_back(line);
            }
        }
        EXPECT_EQ(fields,
                  (std::vector<std::string>{"name=Ayşe Yılmaz", "phone=(0212) 555 10 20",
                                            "mobile=0532 111 22 33", "name=Ünlü", "phone=0555"}));
    }
}

TEST(RoundTrip, PythonsCsvModuleReadsOurCsvAsWritten)
{
    TempDir dir;
    std::vector<std::vector<std::string>> expected;
    // Here empty values keep their column, unlike the numbers in the vCard rows: "Ünlü" is four
    // fields, three of them empty.
    for (const Fields& f : exportedEntries())
        expected.emplace_back(f.begin(), f.end());
    EXPECT_EQ(readByPython("csv", exportTo(dir / "out.csv", "csv")), expected);
}

// Exported cards carry UIDs, by which an address book that reads them again knows them for the
// ones it has: the same for an entry at every export, one of its own for each entry, and for an
// entry synced with an address book the UID of its card there. On both stores.
TEST(RoundTrip, ExportedCardsKeepTheirUidsFromExportToExport)
{
    TempDir dir;
    const std::vector<std::pair<const char*, engine::StoreLocation>> locations = {
        {"file", engine::StoreLocation::directory(dir.path())},
        {"server", engine::StoreLocation::server(
                       TestServer::shared().conninfo(TestServer::shared().createDatabase()))},
    };
    for (const auto& [kind, location] : locations) {
        SCOPED_TRACE(kind);
        location.create(PhoneBook::TableName, PhoneBook::StoreFields());
        std::unique_ptr<engine::Store> store = location.open(PhoneBook::TableName);
        store->insert({"Ali", "Kaya", "0532 111 22 33", ""});
        const engine::Row synced = store->insert({"Ayşe", "Yılmaz", "0212 555 10 20", ""});
        store->insert({"Zeynep", "", "", ""});
        {
            std::unique_ptr<engine::SyncLedger> ledger = store->syncLedger();
            std::int64_t end = 0;
            ledger->changedEntries(end);
            ledger->begin();
            ledger->putCard({synced.id, "/ayse/contacts/telefon-uid.vcf", "telefon-uid-42", "\"1\"",
                             "BEGIN:VCARD\r\nEND:VCARD\r\n", synced.values});
            ledger->commit(end, {});
        }

        std::map<std::string, std::vector<std::string>> uidsByName;
        for (const auto version :
             {VCardWriter::Version::V4_0, VCardWriter::Version::V3_0, VCardWriter::Version::V4_0}) {
            const std::filesystem::path file = dir / "export.vcf";
            {
                std::ofstream out(file, std::ios::binary);
                exchange::StoreExport::run(*store, out, exchange::StoreExport::Kind::VCard,
                                           version);
            }
            for (const std::vector<std::string>& card : readByPython("uids", file))
                uidsByName[card.at(0)].push_back(card.at(1));
        }
        ASSERT_EQ(uidsByName.size(), 3u);
        std::set<std::string> distinct;
        for (const auto& [name, uids] : uidsByName) {
            SCOPED_TRACE(name);
            ASSERT_EQ(uids.size(), 3u);
            EXPECT_FALSE(uids[0].empty());
            EXPECT_EQ(uids[1], uids[0]);
            EXPECT_EQ(uids[2], uids[0]);
            distinct.insert(uids[0]);
        }
        EXPECT_EQ(distinct.size(), 3u);
        EXPECT_EQ(uidsByName["Ayşe"][0], "telefon-uid-42");
    }
}

} // namespace
