// Imports within bounds: files past the limits of bytes or entries are refused before the book
// hears of any entry, files just within them import, and no part of a file, however crafted,
// makes the readers keep much more than the file itself.
#include "ContactMatchers.h"
#include "ContentLineReader.h"
#include "CsvParser.h"
#include "CsvReader.h"
#include "ExchangeError.h"
#include "ImportFiles.h"
#include "Importer.h"
#include "InMemoryPhoneBook.h"
#include "TempDir.h"
#include "VCardReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

using exchange::ContentLineReader;
using exchange::CsvParser;
using exchange::DuplicatePolicy;
using exchange::ExchangeError;
using exchange::Importer;
using exchange::ImportLimits;
using exchange::ImportOptions;
using exchange::ImportSummary;

namespace {

namespace fs = std::filesystem;

fs::path write(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

ImportOptions limited(std::uintmax_t bytes, std::size_t entries)
{
    ImportOptions options;
    options.limits.maxBytes = bytes;
    options.limits.maxEntries = entries;
    return options;
}

// The message of the ExchangeError that `run` throws; empty when it throws none.
template <typename Run> std::string errorOf(Run run)
{
    try {
        run();
    } catch (const ExchangeError& error) {
        return error.what();
    }
    return {};
}

class ImportLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_csv = write(m_dir / "a.csv", "AD,SOYAD\r\nAli,Er\r\nCan,Su\r\nEce,Ak\r\n");
        m_vcf =
            write(m_dir / "b.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Öz;Işık;;;\r\nEND:VCARD\r\n"
                                   "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ay;Ümit;;;\r\nEND:VCARD\r\n");
    }

    std::uintmax_t bothSizes() const { return fs::file_size(m_csv) + fs::file_size(m_vcf); }

    TempDir m_dir;
    fs::path m_csv, m_vcf;
};

TEST_F(ImportLimitsTest, MoreEntriesThanTheLimitAreRefusedBeforeTheBookHearsOfAny)
{
    InMemoryPhoneBook book({{"Zeki", "", "", ""}});
    // Five entries in all; the fifth, the second card, is one too many.
    EXPECT_EQ(errorOf([&] {
                  Importer(book, limited(ImportLimits::kMaxBytes, 4)).importFiles({m_csv, m_vcf});
              }),
              m_vcf.string() + ":5: too many entries: an import takes at most 4 entries from all "
                               "its files together");
    EXPECT_EQ(book.adds, 0);
    EXPECT_EQ(book.entries(), (std::vector<Fields>{{"Zeki", "", "", ""}}));

    const ImportSummary summary =
        Importer(book, limited(ImportLimits::kMaxBytes, 5)).importFiles({m_csv, m_vcf});
    EXPECT_EQ(summary.line(), "5 added, 0 replaced, 0 skipped");
    EXPECT_EQ(book.entries().size(), 6u);
}

TEST_F(ImportLimitsTest, FilesLargerThanTheLimitInAllAreRefusedBeforeTheBookHearsOfAny)
{
    InMemoryPhoneBook book;
    EXPECT_EQ(errorOf([&] {
                  Importer(book, limited(bothSizes() - 1, ImportLimits::kMaxEntries))
                      .importFiles({m_csv, m_vcf});
              }),
              m_vcf.string() + ": too large: an import reads at most " +
                  std::to_string(bothSizes() - 1) + " bytes from all its files together");
    EXPECT_EQ(book.adds, 0);

    EXPECT_EQ(Importer(book, limited(bothSizes(), ImportLimits::kMaxEntries))
                  .importFiles({m_csv, m_vcf})
                  .line(),
              "5 added, 0 replaced, 0 skipped");
}

TEST_F(ImportLimitsTest, TheRealLimitsSayWhatTheyAre)
{
    EXPECT_EQ(ImportLimits::kMaxBytes, 1073741824u);
    EXPECT_EQ(ImportLimits::kMaxEntries, 10'000'000u);
    EXPECT_EQ(ImportOptions().limits.maxBytes, ImportLimits::kMaxBytes);
    EXPECT_EQ(ImportOptions().limits.maxEntries, ImportLimits::kMaxEntries);
    // A sparse file one byte past the limit is refused by its size, unread.
    const fs::path big = m_dir / "big.csv";
    std::ofstream(big).close();
    fs::resize_file(big, ImportLimits::kMaxBytes + 1);
    InMemoryPhoneBook book;
    EXPECT_EQ(errorOf([&] { Importer(book).importFiles({big}); }),
              big.string() + ": too large: an import reads at most 1 GiB (1073741824 bytes) from "
                             "all its files together");
}

TEST_F(ImportLimitsTest, AFileWithoutASizeIsReadOnlyToOneBytePastTheLimit)
{
    EXPECT_EQ(
        errorOf([] { exchange::ContactFileReader::contentsOf("/dev/zero", 1000, "too big"); }),
        "/dev/zero: too big");
    EXPECT_EQ(exchange::ContactFileReader::contentsOf("/dev/null", 0, "too big"), "");
}

TEST(ImportBounds, WarningsPastAThousandAreCountedNotKept)
{
    std::ostringstream csv;
    csv << "AD,SOYAD,TELEFON1\n";
    for (int i = 0; i < 1500; ++i)
        csv << ",," << i << "\n";
    TempDir dir;
    InMemoryPhoneBook book;
    const ImportSummary summary = Importer(book).importFiles({write(dir / "n.csv", csv.str())});
    EXPECT_EQ(summary.skipped, 1500u);
    EXPECT_EQ(summary.notices.size(), ImportSummary::kMaxNotices);
    EXPECT_EQ(summary.noticesLeftOut, 500u);
    EXPECT_EQ(summary.notices.back().describe(),
              (dir / "n.csv").string() + ":1001: warning: entry without a name skipped");
}

TEST(ImportBounds, NumberedNamesComeOutTheSameWhenTheNumbersToTryAreForgotten)
{
    // More different names than the importer remembers numbers for, each three times.
    const std::size_t names = Importer::kMaxRememberedNames + 10;
    std::vector<exchange::Contact> contacts;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < names; ++i)
            contacts.push_back(contactOf({"Ad " + std::to_string(i), "", "", ""}));
    }
    InMemoryPhoneBook book({{"Ad 0 (2)", "", "", ""}});
    const ImportSummary summary =
        Importer(book, {DuplicatePolicy::Number, {}, {}, {}}).importContacts(std::move(contacts));
    EXPECT_EQ(summary.added, 3 * names);
    const std::vector<Fields> entries = book.entries();
    EXPECT_EQ(entries.size(), 3 * names + 1);
    for (const char* name :
         {"Ad 0", "Ad 0 (3)", "Ad 0 (4)", "Ad 7", "Ad 7 (2)", "Ad 7 (3)", "Ad 10009 (3)"}) {
        EXPECT_TRUE(book.hasFirstName(name)) << name;
    }
    EXPECT_FALSE(book.hasFirstName("Ad 7 (4)"));
}

std::string repeated(const std::string& text, std::size_t times)
{
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(ImportBounds, CsvRowsAndCellsPastTheirBoundsAreRefused)
{
    const std::string header = "AD,SOYAD,Notlar\r\n";
    const std::string longCell(CsvParser::kMaxCellBytes + 1, 'x');
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {header + "Ali" + repeated(",", CsvParser::kMaxCells) + "\r\n",
         "x.csv:2: a row of more than 10000 cells; that is no address book"},
        {header + "Ali,Er,\"" + longCell + "\"\r\n",
         "x.csv:2: a cell longer than 1 MiB; that is no address book"},
        {header + "Ali,Er,ok\r\n" + longCell + "\r\n",
         "x.csv:3: a cell longer than 1 MiB; that is no address book"},
        {header + "Ali,Er,ok\r\n" + std::string(100'000, 'y') + "\"\r\n",
         "x.csv:3: quote mark out of place at column 100001 (a field with quote marks must be "
         "enclosed in them, and a quote mark inside it doubled)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(errorOf([&] { exchange::CsvReader::read(c.text, "x.csv"); }), c.error);
    }
    // Just within: the most cells a row may have, and a cell of the most bytes.
    const std::string within = header + "Ali" + repeated(",", CsvParser::kMaxCells - 1) +
                               "\r\nCan,Su,\"" + std::string(CsvParser::kMaxCellBytes, 'z') +
                               "\"\r\n";
    EXPECT_EQ(fieldsOf(exchange::CsvReader::read(within, "x.csv").contacts),
              (std::vector<Fields>{{"Ali", "", "", ""}, {"Can", "Su", "", ""}}));
}

TEST(ImportBounds, Windows1254TextIsReadInPiecesAcrossTheirBoundaries)
{
    // "Işık" in Windows-1254, on lines that put the pieces' boundaries inside names.
    const std::string isik = "I\xFE\xFDk";
    std::string text = "AD;SOYAD\r\n";
    std::vector<Fields> expected;
    for (int i = 0; i < 20'000; ++i) {
        text += isik + std::to_string(i) +
                ";\xDC"
                "nal\r\n";
        expected.push_back({"Işık" + std::to_string(i), "Ünal", "", ""});
    }
    ASSERT_GT(text.size(), std::size_t{3} << 16);
    exchange::CsvOptions options;
    options.encoding = exchange::CsvOptions::Encoding::Windows1254;
    EXPECT_EQ(fieldsOf(exchange::CsvReader::read(text, "x.csv", options).contacts), expected);
    // Told from the content too, with the note of the first byte that is not UTF-8.
    const exchange::ReadResult guessed = exchange::CsvReader::read(text, "x.csv");
    EXPECT_EQ(fieldsOf(guessed.contacts), expected);
    ASSERT_EQ(guessed.notices.size(), 1u);
    EXPECT_EQ(guessed.notices[0].describe(),
              "x.csv:2: note: not UTF-8 here; the file is read as Windows-1254");
    // A byte without a character stops the reading before any row, wherever it is.
    EXPECT_EQ(errorOf([&] { exchange::CsvReader::read(text + "\x81\r\n", "x.csv", options); }),
              "x.csv:20002: byte 0x81 has no character in Windows-1254");
}

std::string card(const std::string& lines)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n";
}

TEST(ImportBounds, VCardPropertiesPastTheirBoundsAreRefused)
{
    const std::string bigName(ContentLineReader::kMaxValueBytes + 1, 'a');
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {card("N:;" + bigName + ";;;\r\n"),
         "x.vcf:3: the value of N is longer than 1 MiB; that is no vCard"},
        {card("N:;Ali;;;\r\nTEL:1" + repeated("\r\n 2", ContentLineReader::kMaxValueBytes) +
              "\r\n"),
         "x.vcf:4: the value of TEL is longer than 1 MiB; that is no vCard"},
        {card("N;ENCODING=QUOTED-PRINTABLE:;Ali=\r\n" + bigName + "\r\n"),
         "x.vcf:3: the value of N is longer than 1 MiB; that is no vCard"},
        {card("N:;Ali;;;\r\n" + repeated("TEL:1\r\n", 1001)),
         "x.vcf:1: the card begun here has more than 1000 telephone numbers; that is no vCard"},
        {card("N:;Ali;;;\r\nX-A" + repeated(";a", 101) + ":b\r\n"),
         "x.vcf:4: a property with more than 100 parameters; that is no vCard"},
        {card("N:;Ali;;;\r\nX-A;B=" + std::string(70'000, 'b') + ":c\r\n"),
         "x.vcf:4: a property whose name and parameters take more than 64 KiB; that is no vCard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(errorOf([&] { exchange::VCardReader::read(c.text, "x.vcf"); }), c.error);
    }
    // A photo far past the bound of a name is no name: it is passed over, never copied.
    const std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:" + repeated("QUJD", 2 << 20) + "\r\n";
    EXPECT_EQ(
        fieldsOf(exchange::VCardReader::read(card("N:Er;Ali;;;\r\n" + photo + "TEL:1\r\n"), "x.vcf")
                     .contacts),
        (std::vector<Fields>{{"Ali", "Er", "1", ""}}));
    // Just within: a thousand numbers, a hundred parameters, a name value of the most bytes.
    const std::string within =
        card("N:;" + std::string(ContentLineReader::kMaxValueBytes - 3, 'a') + ";;\r\n" + "X-A" +
             repeated(";a", 100) + ":b\r\n" + repeated("TEL:1\r\n", 1000));
    EXPECT_EQ(exchange::VCardReader::read(within, "x.vcf").contacts.size(), 1u);
}

struct Told {
    std::size_t line = 0;
    std::string name;
    std::vector<std::string> parameters;
    std::string value;
    bool operator==(const Told&) const = default;
};

void PrintTo(const Told& t, std::ostream* out)
{
    *out << t.line << " " << t.name << "(" << t.parameters.size() << " parameters):" << t.value;
}

// What the reader tells of every property, and the error that ends it, if any.
std::pair<std::vector<Told>, std::string> told(std::string_view text,
                                               ContentLineReader::ValueFilter wanted)
{
    ContentLineReader reader(text, "x.vcf", std::move(wanted));
    std::vector<Told> out;
    try {
        while (std::optional<exchange::ContentLine> line = reader.next()) {
            Told one{line->line, line->name, {}, line->value};
            for (const auto& p : line->parameters)
                one.parameters.push_back(p.name + "=" + p.value);
            out.push_back(one);
        }
    } catch (const ExchangeError& error) {
        return {out, error.what()};
    }
    return {out, ""};
}

TEST(ImportBounds, PropertiesPassedOverTakeTheSameLinesAsWhenRead)
{
    // Quoted-printable soft line breaks decide where a property ends; a property whose value is
    // passed over must end where it would if its value were read.
    std::vector<std::string> texts = {
        "NOTE;ENCODING=QUOTED-PRINTABLE:a=\r\nTEL:1\r\nTEL:2\r\n",
        "NOTE;ENCODING=QUOTED-PRINTABLE:a==\r\n\r\nTEL:1\r\nTEL:2\r\n",
        "NOTE;ENCODING=QUOTED-PRINTABLE:==\r\n\r\n\r\nTEL:1\r\nTEL:2\r\n",
        "NOTE;ENCODING=QUOTED-PRINTABLE:x=\r\n==\r\n\r\n\r\nTEL:1\r\nTEL:2\r\n",
        "NOTE;ENCODING=QUOTED-PRINTABLE:x=\r\n ==\r\n=\r\n\r\nTEL:1\r\nTEL:2\r\n",
        "NOTE;ENCODING=QUOTED-PRINTABLE:=",
        "PHOTO;ENCODING=BASE64:QUJD\r\nREVG\r\n  R0hJ\r\nTEL:1\r\n",
        "X-A;X=\"a:b\":c:d\r\nX-B;Y=\"unclosed:e\r\n f\r\nTEL:3\r\n",
        "NOTE:fine\r\nX-NOTHING\r\n",
    };
    for (const fs::directory_entry& sample : fs::directory_iterator(PELINTA_VCARD_CORPUS)) {
        std::ifstream in(sample.path(), std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 200));
        auto [expected, error] = told(text, {});
        for (Told& property : expected) {
            if (property.name != "TEL")
                property.value.clear();
        }
        const auto [passedOver, itsError] =
            told(text, [](std::string_view name) { return name == "TEL"; });
        EXPECT_EQ(passedOver, expected);
        EXPECT_EQ(itsError, error);
    }
}

} // namespace
