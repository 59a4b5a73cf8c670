#include "ContactFileReader.h"
#include "ContactMatchers.h"
#include "ExchangeError.h"
#include "FormatDetector.h"
#include "ParadoxFixture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using exchange::ContactFileReader;
using exchange::ExchangeError;
using exchange::Format;
using exchange::FormatDetector;

namespace {

TEST(FormatDetection, TellsTheFormatFromTheContentNotTheName)
{
    TempDir dir;
    ParadoxTable table;
    table.records = {{"Ali", "", "", ""}};
    const std::string paradox = table.write(dir / "telefon.db");
    struct Case {
        const char* what;
        std::string bytes;
        Format expected;
    };
    const std::vector<Case> cases = {
        {"a table written by pxlib", paradox, Format::Paradox},
        {"vCard after a byte order mark and blank lines", "\xEF\xBB\xBF\r\n\r\nbegin:vcard\r\n",
         Format::VCard},
        {"CSV", "AD,SOYAD\nAli,Er\n", Format::Csv},
        {"a header line that mentions vCard", "Name,BEGIN:VCARD\n", Format::Csv},
        {"a short file", "x", Format::Csv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FormatDetector::detect(c.bytes), c.expected);
    }
}

TEST(FormatDetection, AFormatAskedForIsUsedAsIs)
{
    const std::string card = "BEGIN:VCARD\nN:Er;Ali\nEND:VCARD\n";
    EXPECT_EQ(fieldsOf(ContactFileReader::read(card, "x.txt").contacts),
              (std::vector<Fields>{{"Ali", "Er", "", ""}}));
    EXPECT_THROW(ContactFileReader::read(card, "x.txt", {Format::Csv, {}}), ExchangeError);
    EXPECT_THROW(ContactFileReader::read(card, "x.txt", {Format::Paradox, {}}), ExchangeError);
}

} // namespace
