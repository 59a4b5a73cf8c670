#include "ContactMatchers.h"
#include "CsvWriter.h"
#include "VCardReader.h"
#include "VCardText.h"
#include "VCardWriter.h"

#include <gtest/gtest.h>

#include <sstream>

using exchange::CsvWriter;
using exchange::VCardText;
using exchange::VCardWriter;

namespace {

TEST(VCardWriting, FoldsLongLinesAtSeventyFiveBytesWithoutSplittingACharacter)
{
    std::string turkish; // two bytes a letter, so that folds fall at odd byte counts too
    for (int i = 0; i < 100; ++i)
        turkish += i % 3 ? "ş" : "a";
    std::ostringstream out;
    VCardWriter(out).write(contactOf({turkish, turkish, std::string(100, '9'), ""}));
    std::istringstream lines(out.str());
    std::string line;
    int folds = 0;
    while (std::getline(lines, line)) {
        // getline takes off only the line feed, so the carriage return is still there to be
        // checked and dropped before the length is measured.
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        EXPECT_LE(line.size(), 75u) << line;
        if (line[0] != ' ')
            continue;
        ++folds;
        // A fold between the bytes of one letter would leave a continuation byte first.
        EXPECT_NE(static_cast<unsigned char>(line[1]) & 0xC0, 0x80) << line;
    }
    // Each name is 166 bytes, so FN takes 336: 75 on the first line, then at most 74 after each
    // leading space, which makes four folds. N needs four too and the first TEL line one.
    EXPECT_GE(folds, 8);
}

std::string unfolded(const std::vector<std::string>& lines)
{
    std::string line;
    for (std::size_t i = 0; i < lines.size(); ++i)
        line += i == 0 ? lines[i] : lines[i].substr(1);
    return line;
}

// A continuation line of blanks only would be read as an empty line and skipped, taking its
// blanks with it; bytes that are no UTF-8 are no characters to keep whole.
TEST(VCardWriting, FoldsNoLineOfBlanksOnlyAndCutsBytesThatAreNoUtf8)
{
    const struct {
        const char* what;
        std::string line;
        std::size_t longestLine;
    } cases[] = {
        {"a run of blanks that fills a continuation",
         "FN:" + std::string(72, 'a') + std::string(74, ' ') + "B", 149},
        {"a run of blanks over several lines", "FN:A" + std::string(300, ' ') + "B", 297},
        {"a run of tabs", "FN:" + std::string(72, 'a') + std::string(74, '\t') + "B", 149},
        {"blanks that end the line", "FN:" + std::string(72, 'a') + std::string(100, ' '), 175},
        {"bytes that are no UTF-8", "FN:" + std::string(200, '\x8a'), 75},
        {"a four-byte character at the fold",
         "FN:" + std::string(71, 'a') +
             "\xf0\x9f\x98\x80"
             "b",
         74},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = VCardText::folded(c.line);
        EXPECT_EQ(unfolded(lines), c.line);
        std::size_t longest = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            longest = std::max(longest, lines[i].size());
            if (i > 0) {
                EXPECT_NE(lines[i].find_first_not_of(" \t"), std::string::npos) << i;
            }
        }
        EXPECT_EQ(longest, c.longestLine);
    }
    EXPECT_EQ(VCardText::folded("FN:" + std::string(200, '\x8a')).size(), 3u);

    std::ostringstream out;
    const std::string name = "Ali" + std::string(150, ' ') + "Can";
    VCardWriter(out).write(contactOf({name, "Kaya", "", ""}));
    const exchange::ReadResult read = exchange::VCardReader::read(out.str(), "x");
    ASSERT_EQ(read.contacts.size(), 1u);
    EXPECT_EQ(read.contacts[0].ad, name);
}

TEST(VCardWriting, WritesTheCardLayoutOfBothVersions)
{
    std::ostringstream v4, v3;
    VCardWriter(v4).write(contactOf({"Ali, Can", "Er", "1", "2"}));
    VCardWriter(v3, VCardWriter::Version::V3_0).write(contactOf({"Ali", "", "", "2"}));
    EXPECT_EQ(v4.str(), "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ali\\, Can Er\r\nN:Er;Ali\\, Can;;;\r\n"
                        "TEL;VALUE=text;PREF=1:1\r\nTEL;VALUE=text;PREF=2:2\r\nEND:VCARD\r\n");
    // An empty phone gives no TEL line, and the preference passes to the phone that is left.
    EXPECT_EQ(v3.str(), "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ali\r\nN:;Ali;;;\r\n"
                        "TEL;TYPE=VOICE,PREF:2\r\nEND:VCARD\r\n");
}

// A kind goes with its field wherever the number lands; the preference goes with the place.
TEST(VCardWriting, NamesTheKindOfEachNumberWhenAsked)
{
    using Kind = VCardWriter::NumberKind;
    struct Case {
        VCardWriter::Version version;
        VCardWriter::NumberKinds kinds;
        Fields entry;
        std::string tels;
    };
    const Case cases[] = {
        {VCardWriter::Version::V4_0,
         {Kind::Cell, Kind::Home},
         {"A", "", "1", "2"},
         "TEL;VALUE=text;TYPE=cell;PREF=1:1\r\nTEL;VALUE=text;TYPE=home;PREF=2:2\r\n"},
        {VCardWriter::Version::V4_0,
         {Kind::Unnamed, Kind::Fax},
         {"A", "", "", "2"},
         "TEL;VALUE=text;TYPE=fax;PREF=1:2\r\n"},
        {VCardWriter::Version::V3_0,
         {Kind::Work, Kind::Cell},
         {"A", "", "1", "2"},
         "TEL;TYPE=WORK,VOICE,PREF:1\r\nTEL;TYPE=CELL,VOICE:2\r\n"},
        {VCardWriter::Version::V3_0,
         {Kind::Fax, Kind::Unnamed},
         {"A", "", "1", "2"},
         "TEL;TYPE=FAX,PREF:1\r\nTEL;TYPE=VOICE:2\r\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        VCardWriter(out, c.version, c.kinds).write(contactOf(c.entry));
        const std::string card = out.str();
        const std::size_t tel = card.find("TEL");
        ASSERT_NE(tel, std::string::npos) << card;
        EXPECT_EQ(card.substr(tel), c.tels + "END:VCARD\r\n");
    }
}

TEST(CsvWriting, QuotesOnlyWhatNeedsQuotes)
{
    std::ostringstream out;
    CsvWriter writer(out);
    writer.write(contactOf({"Ali, Veli", "Er \"Usta\"", "0532", ""}));
    writer.write(contactOf({"İki\r\nsatır", "x;y", "", "1"}));
    // The semicolon stays unquoted because the delimiter is a comma; a quote inside a value is
    // doubled.
    EXPECT_EQ(out.str(), "AD,SOYAD,TELEFON1,TELEFON2\r\n"
                         "\"Ali, Veli\",\"Er \"\"Usta\"\"\",0532,\r\n"
                         "\"İki\r\nsatır\",x;y,,1\r\n");
}

TEST(CsvWriting, PutsAnApostropheBeforeWhatASpreadsheetWouldEvaluate)
{
    struct Case {
        std::string value;
        bool formula;
    };
    // A leading plus or minus does not decide alone: "+90 532 111 22 33" passes as a phone number,
    // but the slash in "+49 30/1234" makes it count as a formula.
    const Case cases[] = {
        {"=1+1", true},
        {"=", true},
        {"@SUM(A1)", true},
        {"\tx", true},
        {"\rx", true},
        {"+cmd|' /C calc'!A0", true},
        {"-2+3", true},
        {"+90 505, dahili 12", true},
        {"+49 30/1234", true},
        {"-x", true},
        {"+90 532 111 22 33", false},
        {"+1 (555) 123-4567", false},
        {"-", false},
        {"+", false},
        {"--", false},
        {"0532.111.22.33", false},
        {"Ayşe", false},
        {" =1", false},
        {"'=1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(CsvWriter::looksLikeFormula(c.value), c.formula);
        std::ostringstream guarded, raw;
        CsvWriter(guarded).write(contactOf({c.value, "", "", ""}));
        CsvWriter(raw, CsvWriter::Values::Raw).write(contactOf({c.value, "", "", ""}));
        const std::string header = "AD,SOYAD,TELEFON1,TELEFON2\r\n";
        const bool quoted = c.value.find_first_of(",\"\r\n") != std::string::npos;
        const std::string cell = (c.formula ? "'" : "") + c.value;
        // The apostrophe belongs inside the quotes: "+90 505, dahili 12" becomes "'+90 505, dahili
        // 12".
        EXPECT_EQ(guarded.str(), header + (quoted ? "\"" + cell + "\"" : cell) + ",,,\r\n");
        EXPECT_EQ(raw.str(), header + (quoted ? "\"" + c.value + "\"" : c.value) + ",,,\r\n");
    }
}

TEST(CsvWriting, AnEmptyPhoneBookGivesTheHeaderLine)
{
    std::ostringstream out;
    // Nothing is written after this, so the header must come from the constructor.
    CsvWriter writer(out);
    EXPECT_EQ(out.str(), "AD,SOYAD,TELEFON1,TELEFON2\r\n");
}

} // namespace
