/*
 * Has the fixture write real Paradox tables, passes their bytes to ParadoxReader::read and checks
 * the entries or the error that comes back. Good tables cover code pages, full fields, deleted
 * records and several blocks. The refusal test starts from tables the fixture wrote and mostly
 * changes single bytes in them, so that each error can be traced to one kind of damage.
 */
#include "ParadoxReader.h"
#include "ContactMatchers.h"
#include "ExchangeError.h"
#include "ParadoxFixture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using exchange::ExchangeError;
using exchange::ParadoxReader;

namespace {

class ParadoxReading : public ::testing::Test {
protected:
    // Tables of one test overwrite each other at this path, which loses nothing: the reader works
    // on the returned bytes and gets the file name only as a label.
    std::string written(const ParadoxTable& table) { return table.write(dir / "telefon.db"); }

    // Table values are raw bytes, so every field is converted before it goes into records.
    std::vector<std::string> record(const Fields& utf8, int codePage)
    {
        std::vector<std::string> values;
        for (const std::string& v : utf8)
            values.push_back(inCodePage(v, codePage));
        return values;
    }

    void expectError(const std::string& bytes, const std::string& problem)
    {
        try {
            ParadoxReader::read(bytes, "telefon.db");
            // ADD_FAILURE records the failure without throwing. An exception of another type is
            // not caught here and fails the test through GoogleTest.
            ADD_FAILURE() << "no error";
        } catch (const ExchangeError& e) {
            EXPECT_NE(e.problem().find(problem), std::string::npos) << e.what();
        }
    }

    TempDir dir;
};

TEST_F(ParadoxReading, ConvertsTheCodePageTheHeaderNames)
{
    const std::vector<Fields> entries = {{"Ayşe", "Yılmaz", "0532 111 22 33", ""},
                                         {"İsmail", "Çağlar", "(0312) 444 55 66", "0505 000 11 22"},
                                         {"Ğ ş ı İ Ö ü ç", "ÂÎÛ", "", "+90 (216) 1"}};
    // The same letter has different bytes in the two pages: "ş" is 0xFE in 1254 and 0x9F in 857. A
    // reader that assumed one page would fail the other pass.
    for (int codePage : {1254, 857}) {
        SCOPED_TRACE(codePage);
        ParadoxTable table;
        table.codePage = codePage;
        for (const Fields& e : entries)
            table.records.push_back(record(e, codePage));
        const auto result = ParadoxReader::read(written(table), "telefon.db");
        EXPECT_EQ(fieldsOf(result.contacts), entries);
        // Stops the test before contacts[1] is touched if too few entries came back.
        ASSERT_EQ(result.contacts.size(), entries.size());
        // Origins count records from 1, so index 1 is record 2.
        EXPECT_EQ(result.contacts[1].origin.describe(), "telefon.db, record 2");
    }
}

TEST_F(ParadoxReading, ReadsFullHundredCharacterValuesAndSkipsDeletedRecords)
{
    // A value as long as its field leaves no zero byte after it, so the reader has to stop at the
    // field's width and not at a terminator.
    const std::string hundred(100, 'x');
    ParadoxTable table;
    table.records = {{"Bir", "", "", ""},
                     record({"İki", "", "", ""}, 1254),
                     {hundred, hundred, hundred, hundred}};
    // Number 0 is "Bir"; the other two must come back in their order.
    table.deleted = {0};
    EXPECT_EQ(fieldsOf(ParadoxReader::read(written(table), "telefon.db").contacts),
              (std::vector<Fields>{{"İki", "", "", ""}, {hundred, hundred, hundred, hundred}}));
}

TEST_F(ParadoxReading, ManyRecordsOverSeveralBlocks)
{
    ParadoxTable table;
    // 200 records at 40 to a block fill 5 blocks, so the reader has to follow the chain to reach
    // the last one.
    for (int i = 0; i < 200; ++i) // 40 records to a block
        table.records.push_back({"Kisi " + std::to_string(i), "", std::to_string(i), ""});
    const auto contacts = ParadoxReader::read(written(table), "telefon.db").contacts;
    ASSERT_EQ(contacts.size(), 200u);
    EXPECT_EQ(contacts[199].telefon1, "199");
}

TEST_F(ParadoxReading, RefusesTablesItCannotReadWhole)
{
    ParadoxTable good;
    good.records = {{"Ali", "Er", "1", "2"}};
    const std::string bytes = written(good);

    ParadoxTable otherFields;
    // AD is there but SOYAD is not, so the reader has to look fields up by name.
    otherFields.fields = {{"AD", 0x01, 100}, {"NOT", 0x01, 20}};
    expectError(written(otherFields), "no text field SOYAD");

    ParadoxTable undecodable;
    // Windows-1254, the table's default code page, assigns no character to byte 0x81.
    undecodable.records = {{"Ali", "\x81", "", ""}};
    expectError(written(undecodable), "0x81 has no character in code page CP1254");

    // Block 1 starts at 0x800, so this cut leaves only 256 bytes of it.
    expectError(bytes.substr(0, 0x900), "shorter than its blocks");
    expectError("not a table at all", "not a Paradox table");

    std::string encrypted = bytes;
    // This one byte is all that differs from the good table, so the refusal rests on it alone.
    encrypted[0x5C] = 0x11;
    expectError(encrypted, "protected by a password");

    std::string looped = bytes;
    looped[0x800] = 1; // block 1's next block is itself
    expectError(looped, "chain of blocks loops");

    // A table without blocks whose header still names a first one, far off or present in the
    // file and pointing at itself: pxlib would follow it and free its block list twice, or
    // never stop.
    std::string emptyWithFirstBlock = written(ParadoxTable{});
    emptyWithFirstBlock[0x0E] = 60;
    expectError(emptyWithFirstBlock, "chain of blocks loops or leaves the file");
    std::string emptyWithLoop = bytes;
    emptyWithLoop[0x0C] = 0; // no blocks counted, block 1 still there
    emptyWithLoop[0x06] = 0; // and no records
    emptyWithLoop[0x800] = 1;
    expectError(emptyWithLoop, "chain of blocks loops or leaves the file");
}

} // namespace
