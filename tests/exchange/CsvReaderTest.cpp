#include "CsvReader.h"
#include "ContactMatchers.h"
#include "ExchangeError.h"

#include <gtest/gtest.h>

using exchange::CsvOptions;
using exchange::CsvReader;
using exchange::ExchangeError;

namespace {

TEST(CsvReading, OurOwnColumnsKeepEveryCharacterAndTheNumbersInTheirPlaces)
{
    const std::string text = "AD,SOYAD,TELEFON1,TELEFON2\r\n"
                             "\"Ali, Veli\",\"Er \"\"Usta\"\"\",0532,\r\n"
                             "\"İki\r\nsatır\",; noktalı virgül,,0555\r\n"
                             "\r\n"
                             " Boşluklu ,x,,\r\n";
    const auto result = CsvReader::read(text, "k.csv");
    EXPECT_EQ(fieldsOf(result.contacts),
              (std::vector<Fields>{{"Ali, Veli", "Er \"Usta\"", "0532", ""},
                                   {"İki\r\nsatır", "; noktalı virgül", "", "0555"},
                                   {" Boşluklu ", "x", "", ""}}));
    ASSERT_EQ(result.contacts.size(), 3u);
    EXPECT_EQ(result.contacts[1].origin.describe(), "k.csv:3");
    EXPECT_EQ(result.contacts[2].origin.describe(), "k.csv:6");
    EXPECT_TRUE(result.notices.empty());
}

TEST(CsvReading, TellsTheDelimiterAndTheEncoding)
{
    struct Case {
        const char* what;
        std::string bytes;
        CsvOptions options;
        Fields expected;
    };
    const std::vector<Case> cases = {
        {"semicolons, UTF-8 with a byte order mark",
         "\xEF\xBB\xBF"
         "AD;SOYAD\nŞule;Ak, Kara\n",
         {},
         {"Şule", "Ak, Kara", "", ""}},
        {"Windows-1254 found by itself",
         "Ad,Soyad\n\xDE\xFCle,I\xFE\xFDk\n",
         {},
         {"Şüle", "Işık", "", ""}},
        {"Windows-1254 asked for, though the bytes are valid UTF-8",
         "AD,SOYAD\n\xC3\x87,x\n",
         {CsvOptions::Encoding::Windows1254, 0},
         {"Ã‡", "x", "", ""}},
        {"a delimiter asked for against the header's majority",
         "AD,SOYAD;Q;R\nA,B;C;D\n",
         {CsvOptions::Encoding::Detect, ','},
         {"A", "", "", ""}},
        {"a whole-name column only, short rows",
         "Name,Phone,Notes\nAyşe Nur Kaya\n",
         {},
         {"Ayşe Nur", "Kaya", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto contacts = CsvReader::read(c.bytes, "k.csv", c.options).contacts;
        ASSERT_EQ(contacts.size(), 1u);
        EXPECT_EQ(fieldsOf(contacts[0]), c.expected);
    }
}

TEST(CsvReading, MalformedFilesNameTheLineAndTheFault)
{
    struct Case {
        const char* what;
        std::string bytes;
        CsvOptions options;
        std::string where;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"a quote mark inside an unquoted field",
         "AD,SOYAD\nA,B\nAli,Ve\"li\n",
         {},
         "k.csv:3",
         "quote mark out of place at column 7"},
        {"text after a closing quote",
         "AD,SOYAD\n\"Ali\"x,B\n",
         {},
         "k.csv:2",
         "quote mark out of place"},
        {"a quoted field never closed",
         "AD,SOYAD\nA,B\n\"Ali\nVeli,B\n\n",
         {},
         "k.csv:3",
         "never closed"},
        {"a byte Windows-1254 has no character for",
         "AD,SOYAD\nA,B\nA\x81,B\n",
         {},
         "k.csv:3",
         "0x81 has no character in Windows-1254"},
        {"not UTF-8, though UTF-8 was asked for",
         "AD,SOYAD\nA,B\nA\xFE,B\n",
         {CsvOptions::Encoding::Utf8, 0},
         "k.csv:3",
         "0xFE is not valid UTF-8"},
        {"not UTF-8 after a UTF-8 byte order mark",
         "\xEF\xBB\xBF"
         "AD,SOYAD\nA\xFE,B\n",
         {},
         "k.csv:2",
         "0xFE is not valid UTF-8"},
        {"no name column", "E-mail,Phone\na@b,1\n", {}, "k.csv:1", "no column for a name"},
        {"empty", "", {}, "k.csv", "no header line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            CsvReader::read(c.bytes, "k.csv", c.options);
            ADD_FAILURE() << "no error";
        } catch (const ExchangeError& e) {
            EXPECT_EQ(e.origin().describe(), c.where);
            EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
        }
    }
}

} // namespace
