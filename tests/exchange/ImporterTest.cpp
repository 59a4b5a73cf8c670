#include "Importer.h"
#include "ExchangeError.h"
#include "InMemoryPhoneBook.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using exchange::DuplicatePolicy;
using exchange::ExchangeError;
using exchange::Importer;
using exchange::ImportSummary;
using exchange::Notice;

namespace {

std::vector<exchange::Contact> contactsOf(const std::vector<Fields>& entries)
{
    std::vector<exchange::Contact> out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out.push_back(contactOf(entries[i]));
        out.back().origin = {"k.csv", i + 2};
    }
    return out;
}

std::vector<std::string> described(const std::vector<Notice>& notices)
{
    std::vector<std::string> out;
    for (const Notice& n : notices)
        out.push_back(n.describe());
    return out;
}

TEST(Importing, SettlesFirstNamesTheBookHasAsThePolicySays)
{
    struct Case {
        DuplicatePolicy policy;
        std::vector<Fields> book;
        std::string summary;
    };
    const std::vector<Fields> existing = {{"Ali", "Eski", "1", ""}, {"Ali (2)", "Başka", "", ""}};
    // "Ali" twice in the file: the second meets the first as well as the book's.
    const std::vector<Fields> imported = {
        {"Ali", "Yeni", "2", ""}, {"Can", "Er", "", ""}, {"Ali", "Daha Yeni", "3", ""}};
    const std::vector<Case> cases = {
        {DuplicatePolicy::Skip,
         {{"Ali", "Eski", "1", ""}, {"Ali (2)", "Başka", "", ""}, {"Can", "Er", "", ""}},
         "1 added, 0 replaced, 2 skipped"},
        {DuplicatePolicy::Replace,
         {{"Ali", "Daha Yeni", "3", ""}, {"Ali (2)", "Başka", "", ""}, {"Can", "Er", "", ""}},
         "1 added, 2 replaced, 0 skipped"},
        {DuplicatePolicy::Number,
         {{"Ali", "Eski", "1", ""},
          {"Ali (2)", "Başka", "", ""},
          {"Ali (3)", "Yeni", "2", ""},
          {"Ali (4)", "Daha Yeni", "3", ""},
          {"Can", "Er", "", ""}},
         "3 added, 0 replaced, 0 skipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.policy));
        InMemoryPhoneBook book(existing);
        const ImportSummary summary =
            Importer(book, {c.policy, {}, {}, {}}).importContacts(contactsOf(imported));
        EXPECT_EQ(book.entries(), c.book);
        EXPECT_EQ(summary.line(), c.summary);
    }
}

TEST(Importing, NumbersStayWithinAHundredCharacters)
{
    const std::string long100(100, 'a');
    InMemoryPhoneBook book({{long100, "", "", ""}});
    Importer(book, {DuplicatePolicy::Number, {}, {}, {}})
        .importContacts(contactsOf({{long100, "1", "", ""}, {long100, "2", "", ""}}));
    EXPECT_EQ(book.entries(), (std::vector<Fields>{{std::string(96, 'a') + " (2)", "1", "", ""},
                                                   {std::string(96, 'a') + " (3)", "2", "", ""},
                                                   {long100, "", "", ""}}));
}

TEST(Importing, CutsLongValuesSkipsNamelessEntriesAndSaysSo)
{
    std::string longSurname; // 101 characters, 202 bytes
    for (int i = 0; i < 101; ++i)
        longSurname += "ş";
    const std::string blanks(100, ' ');
    InMemoryPhoneBook book;
    const ImportSummary summary = Importer(book).importContacts(contactsOf({
        {"Ali", longSurname, "", std::string(150, '5')},
        {"", "  ", "0532", ""},
        {" ", "Yalnızsoyad", "0533", ""},
        // Blanks are trimmed before anything is cut: these are "x" and "y".
        {blanks + "x", "Kaya", "", ""},
        {blanks + "y", "", "", ""},
    }));
    const std::vector<Fields> entries = book.entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], (Fields{"Ali", longSurname.substr(0, 200), "", std::string(100, '5')}));
    EXPECT_EQ(entries[1], (Fields{"Yalnızsoyad", "", "0533", ""}));
    EXPECT_EQ(entries[2], (Fields{"x", "Kaya", "", ""}));
    EXPECT_EQ(entries[3], (Fields{"y", "", "", ""}));
    EXPECT_EQ(summary.line(), "4 added, 0 replaced, 1 skipped");
    EXPECT_EQ(
        described(summary.notices),
        (std::vector<std::string>{
            "k.csv:2: warning: entry \"Ali\": SOYAD is longer than 100 characters; cut to 100",
            "k.csv:2: warning: entry \"Ali\": TELEFON2 is longer than 100 characters; cut to 100",
            "k.csv:3: warning: entry without a name skipped"}));
    EXPECT_EQ(summary.firstImported, "Ali");
}

TEST(Importing, BringsTextToTheFormTheBookStores)
{
    InMemoryPhoneBook book({{"Şule", "", "", ""}});
    // "S" + combining cedilla: the same name as the book's, written decomposed.
    const ImportSummary summary =
        Importer(book).importContacts(contactsOf({{"S\xCC\xA7ule", "Öz", "", ""}}));
    EXPECT_EQ(summary.line(), "0 added, 0 replaced, 1 skipped");
}

// A phone's card may end a name with a space, a spreadsheet's cell begin a number with one.
TEST(Importing, TrimsTheBlanksAroundNamesAndNumbers)
{
    InMemoryPhoneBook book({{"Ayşe", "Kaya", "", ""}});
    const ImportSummary summary = Importer(book).importContacts(contactsOf(
        {{" Ayşe\t", "Öz", "", ""}, {"Ñandú", "Ñ Ñ Ñ Ñ ", " 0532 111 22 33\r\n", "\t"}}));
    EXPECT_EQ(summary.line(), "1 added, 0 replaced, 1 skipped");
    EXPECT_EQ(book.entries(), (std::vector<Fields>{{"Ayşe", "Kaya", "", ""},
                                                   {"Ñandú", "Ñ Ñ Ñ Ñ", "0532 111 22 33", ""}}));
}

// A NUL, from a file of any kind, is taken out of the value and the warning names the file, the
// line, the entry and the field; a value that was nothing but NULs and blanks is empty.
TEST(Importing, TakesNulCharactersOutOfValuesAndSaysWhere)
{
    using namespace std::string_literals;
    TempDir dir;
    std::ofstream(dir / "a.csv") << "AD;SOYAD;TELEFON1\nNul\0Name;Kaya;0532\0 111\n\0;Yalnız;\n"s;
    std::ofstream(dir / "b.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Öz\0;Can;;;\r\n"
                                    "TEL:0212\0\0 555\r\nEND:VCARD\r\n"s;
    InMemoryPhoneBook book;
    const ImportSummary summary = Importer(book).importFiles({dir / "a.csv", dir / "b.vcf"});
    EXPECT_EQ(book.entries(), (std::vector<Fields>{{"Can", "Öz", "0212 555", ""},
                                                   {"NulName", "Kaya", "0532 111", ""},
                                                   {"Yalnız", "", "", ""}}));
    const std::string a = (dir / "a.csv").string(), b = (dir / "b.vcf").string();
    EXPECT_EQ(described(summary.notices),
              (std::vector<std::string>{
                  a + ":2: warning: entry \"NulName\": AD held a NUL character; removed",
                  a + ":2: warning: entry \"NulName\": TELEFON1 held a NUL character; removed",
                  a + ":3: warning: entry \"\": AD held a NUL character; removed",
                  b + ":1: warning: entry \"Can\": SOYAD held a NUL character; removed",
                  b + ":1: warning: entry \"Can\": TELEFON1 held a NUL character; removed"}));
}

TEST(Importing, AMalformedFileLeavesTheBookUntouched)
{
    TempDir dir;
    std::ofstream(dir / "good.csv") << "AD,SOYAD\nAli,Er\n";
    std::ofstream(dir / "bad.vcf") << "BEGIN:VCARD\nN:Su;Ece\n";
    InMemoryPhoneBook book;
    try {
        Importer(book).importFiles({dir / "good.csv", dir / "bad.vcf"});
        ADD_FAILURE() << "no error";
    } catch (const ExchangeError& e) {
        EXPECT_EQ(std::string(e.what()),
                  (dir / "bad.vcf").string() + ":1: the card begun here has no END:VCARD");
    }
    EXPECT_EQ(book.adds, 0);
    EXPECT_THROW(Importer(book).importFiles({dir / "missing.csv"}), ExchangeError);
}

TEST(Importing, ReportsProgressAndTheFirstEntryImported)
{
    std::vector<Fields> entries;
    for (int i = 0; i < 2500; ++i)
        entries.push_back({"Kişi " + std::to_string(i), "", "", ""});
    InMemoryPhoneBook book({{"Kişi 0", "", "", ""}});
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    const ImportSummary summary =
        Importer(book,
                 {DuplicatePolicy::Skip,
                  {},
                  [&](std::size_t done, std::size_t total) { progress.emplace_back(done, total); },
                  {}})
            .importContacts(contactsOf(entries));
    EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{
                            {1000, 2500}, {2000, 2500}, {2500, 2500}}));
    EXPECT_EQ(summary.firstImported, "Kişi 1");
}

} // namespace
