#include "VCardReader.h"
#include "CardSamples.h"
#include "ContactMatchers.h"
#include "ExchangeError.h"

#include <gtest/gtest.h>

using exchange::ExchangeError;
using exchange::VCardReader;

namespace {

struct CardCase {
    const char* what;
    std::string text;
    std::vector<Fields> expected;
};

const std::vector<CardCase>& cardCases()
{
    static const std::vector<CardCase> cases = {
        {"3.0 with CRLF: given and additional names, cell before home",
         crlf("BEGIN:VCARD\nVERSION:3.0\nN:Yılmaz;Ayşe;Nur;Dr.;\nFN:Dr. Ayşe Nur Yılmaz\n"
              "TEL;TYPE=HOME,VOICE:0212 555 10 20\nTEL;TYPE=CELL:0532 111 22 33\nEND:VCARD\n"),
         {{"Ayşe Nur", "Yılmaz", "0532 111 22 33", "0212 555 10 20"}}},
        {"2.1 quoted-printable UTF-8 with a soft line break, bare types, PREF first",
         crlf("BEGIN:VCARD\nVERSION:2.1\n"
              "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=96zt=C3=BCrk;=C3=87a=C4=9Fr=\n"
              "=C4=B1;;;\n"
              "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=87a=C4=9Fr=C4=B1 =C3=96zt=C3=BCrk\n"
              "TEL;CELL:0533 000 11 22\nTEL;HOME;PREF:0216 000 11 22\nEND:VCARD\n"),
         {{"Çağrı", "Öztürk", "0216 000 11 22", "0533 000 11 22"}}},
        {"2.1 quoted-printable in Windows-1254, as mail programs write it",
         crlf("BEGIN:VCARD\nVERSION:2.1\n"
              "N;CHARSET=Windows-1254;ENCODING=QUOTED-PRINTABLE:=DE=FCkr=FC;=DDsmail\n"
              "TEL;WORK;VOICE:0312 444 00 00\nEND:VCARD\n"),
         {{"İsmail", "Şükrü", "0312 444 00 00", ""}}},
        {"2.1 without CHARSET and not UTF-8: Windows-1254",
         "BEGIN:VCARD\nVERSION:2.1\nN:Y\xFDlmaz;Ay\xFE"
         "e;;;\nEND:VCARD\n",
         {{"Ayşe", "Yılmaz", "", ""}}},
        {"4.0 with a byte order mark and LF: PREF=n orders, tel: URIs lose their scheme",
         "\xEF\xBB\xBF"
         "BEGIN:VCARD\nVERSION:4.0\nFN:Ali Rıza Kaya\nN:Kaya;Ali;Rıza;;\n"
         "TEL;VALUE=uri;TYPE=\"cell,voice\";PREF=2:tel:+90-532-000-0000\n"
         "TEL;VALUE=uri;TYPE=work;PREF=1:tel:+90-312-000-0000\nEND:VCARD\n",
         {{"Ali Rıza", "Kaya", "+90-312-000-0000", "+90-532-000-0000"}}},
        {"folding, even inside a UTF-8 sequence; FN split when N is missing",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Hüseyin Avni \xC3\r\n \xA7"
         "elik\r\nTEL:0\r\n\t555\r\nEND:VCARD\r\n",
         {{"Hüseyin Avni", "çelik", "0555", ""}}},
        {"escaped comma, semicolon and line break",
         "BEGIN:VCARD\nVERSION:3.0\nN:Doğan\\, Jr.;Mehmet\\;Emin;;;\n"
         "TEL:0532\\n000\nEND:VCARD\n",
         {{"Mehmet;Emin", "Doğan, Jr.", "0532\n000", ""}}},
        {"3.0 lists within a component",
         "BEGIN:VCARD\nVERSION:3.0\nN:Kaya,Demir;Ali,Can;;;\nEND:VCARD\n",
         {{"Ali Can", "Kaya Demir", "", ""}}},
        {"empty N: FN split",
         "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:Zeynep Su Demir\nEND:VCARD\n",
         {{"Zeynep Su", "Demir", "", ""}}},
        {"several cards, groups, lower-case types, fax as the rest, a number given twice",
         "BEGIN:VCARD\nVERSION:3.0\nN:Er;Can;;;\nitem1.TEL;type=CELL;type=pref:0505\n"
         "TEL;type=WORK,FAX:0312\nTEL;type=HOME:0216\nTEL;type=CELL:0505\nEND:VCARD\n"
         "\nbegin:vcard\nversion:3.0\nn:Su;Ece;;;\nEND:VCARD\n",
         {{"Can", "Er", "0505", "0216"}, {"Ece", "Su", "", ""}}},
        {"a server's blank line after every line, folded lines included, and CR CR LF ends",
         "BEGIN:VCARD\r\n\r\nVERSION:2.1\r\n\r\n"
         "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Kaya;=\r\n\r\n C3=91ur=C3=A7in\r\n\r\n"
         "TEL;CELL:0532\r\r\n 111 22 33\r\r\n\r\r\nEND:VCARD\r\n",
         {{"Ñurçin", "Kaya", "0532111 22 33", ""}}},
        {"properties the phone book does not keep are not decoded",
         "BEGIN:VCARD\nVERSION:2.1\nN:Ak;Efe\nNOTE;ENCODING=QUOTED-PRINTABLE:=ZZ\n"
         "PHOTO;ENCODING=BASE64;TYPE=JPEG:/9j/4AAQ\nSkZJRgABAQ\nAAAQABAAD\n\nTEL:0555\nEND:VCARD\n",
         {{"Efe", "Ak", "0555", ""}}},
    };
    return cases;
}

TEST(VCardReading, GivesTheEntriesPhonesAndMailProgramsWrite)
{
    // The trace names the case in a failure, and the EXPECT lets the remaining cases run.
    for (const CardCase& c : cardCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fieldsOf(VCardReader::read(c.text, "kisiler.vcf").contacts), c.expected);
    }
}

TEST(VCardReading, EntriesKnowTheLineTheirCardBegins)
{
    const auto result = VCardReader::read(
        "BEGIN:VCARD\nN:A;B\nEND:VCARD\n\n\nBEGIN:VCARD\nN:C;D\nEND:VCARD\n", "k.vcf");
    // Guards the two index accesses below.
    ASSERT_EQ(result.contacts.size(), 2u);
    EXPECT_EQ(result.contacts[0].origin.describe(), "k.vcf:1");
    EXPECT_EQ(result.contacts[1].origin.describe(), "k.vcf:6");
}

// The place has to match exactly, while problem is only a part of the message, so wording around
// it may change.
struct ErrorCase {
    const char* what;
    std::string text;
    std::string where; // "file:line"
    std::string problem;
};

TEST(VCardReading, MalformedFilesNameTheLineAndTheFault)
{
    const std::vector<ErrorCase> cases = {
        {"card without END", "BEGIN:VCARD\nVERSION:3.0\nFN:A\n", "k.vcf:1", "no END:VCARD"},
        {"card without END before the next", "BEGIN:VCARD\nFN:A\nBEGIN:VCARD\nFN:B\nEND:VCARD\n",
         "k.vcf:3", "inside the card begun at line 1"},
        {"bad quoted-printable sequence",
         "BEGIN:VCARD\nVERSION:2.1\nN;ENCODING=QUOTED-PRINTABLE:=C3=X6;\nEND:VCARD\n", "k.vcf:3",
         "bad quoted-printable sequence \"=X6\""},
        {"unknown character set",
         "BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=x-klingon:Worf\nEND:VCARD\n", "k.vcf:3",
         "unknown character set \"x-klingon\""},
        {"a byte the character set lacks",
         "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=windows-1254;ENCODING=QUOTED-PRINTABLE:=81\n"
         "END:VCARD\n",
         "k.vcf:3", "0x81 has no character"},
        {"3.0 that is not UTF-8",
         "BEGIN:VCARD\nVERSION:3.0\nFN:Ay\xFE"
         "e\nEND:VCARD\n",
         "k.vcf:3", "0xFE is not valid UTF-8"},
        {"text outside a card", "BEGIN:VCARD\nFN:A\nEND:VCARD\nNOTE:hello\n", "k.vcf:4",
         "outside a card"},
        {"a line that is no property", "BEGIN:VCARD\nFN:A\njust some words\nEND:VCARD\n", "k.vcf:3",
         "expected a property"},
        {"END without BEGIN", "END:VCARD\n", "k.vcf:1", "without a matching BEGIN"},
        {"a fault after blank lines inside a folded line",
         "BEGIN:VCARD\nFN:A\n\n\n li\nno property\nEND:VCARD\n", "k.vcf:6", "expected a property"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            VCardReader::read(c.text, "k.vcf");
            ADD_FAILURE() << "no error";
        } catch (const ExchangeError& e) {
            EXPECT_EQ(e.origin().describe(), c.where);
            EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
        }
    }
}

} // namespace
