/*
 * Checks how single steps and jumps move the current record and set Bof and Eof on an empty table,
 * a one-record table and a longer one, and when the current row vanishes. Each test fills the
 * table through openWith, moves Table1, then compares the record, the flags and what link logged.
 * The whole suite runs on both stores.
 */
#include "DataFixture.h"
#include "PhoneBook.h"

#include "EDBEngineError.h"

using SteppingTest = StoresFixture;

namespace {

struct Flags {
    std::string record;
    bool bof;
    bool eof;
    bool operator==(const Flags&) const = default;
};

// GoogleTest picks this up for failed comparisons, so the record and both flags are readable; the
// bools print as 0 or 1.
std::ostream& operator<<(std::ostream& out, const Flags& flags)
{
    return out << "{" << flags.record << ", bof " << flags.bof << ", eof " << flags.eof << "}";
}

} // namespace

TEST_P(SteppingTest, EmptyTableHasBothFlagsAndNothingMoves)
{
    openWith({});
    EXPECT_TRUE(Table1.Bof());
    EXPECT_TRUE(Table1.Eof());
    EXPECT_TRUE(Table1.IsEmpty());
    Table1.Next();
    Table1.Prior();
    EXPECT_TRUE(link.takeLog().empty()) << "a blocked step notifies nobody";
    Table1.First();
    Table1.Last();
    EXPECT_TRUE(Table1.Bof());
    EXPECT_TRUE(Table1.Eof());
    EXPECT_EQ(current(), "");
}

TEST_P(SteppingTest, OneRecordTogglesTheFlagsButNeverMoves)
{
    openWith({"Ali"});
    auto flags = [&] { return Flags{current(), Table1.Bof(), Table1.Eof()}; };
    EXPECT_EQ(flags(), (Flags{"Ali", true, false}));
    // Opening leaves only Bof set. This step finds no second record, so Ali stays current while
    // the flags swap.
    Table1.Next();
    EXPECT_EQ(flags(), (Flags{"Ali", false, true}));
    EXPECT_EQ(link.takeLog(), std::vector<std::string>{"record"}) << "a step that finds nothing";
    Table1.Next();
    EXPECT_TRUE(link.takeLog().empty());
    Table1.Prior();
    EXPECT_EQ(flags(), (Flags{"Ali", true, false}));
}

TEST_P(SteppingTest, StepsThroughALargerTableInFirstNameOrder)
{
    openWith({"Zerrin", "Ahmet", "Çiğdem", "Cemil", "İpek", "Ilgın"});
    std::vector<std::string> forward = {current()};
    EXPECT_TRUE(Table1.Bof());
    Table1.Prior(); // right after opening BOF is set: nothing happens
    EXPECT_TRUE(link.takeLog().empty());
    // Eof rises only on the step after Zerrin: five steps add names, the sixth adds none. Without
    // the inner check Zerrin would be listed twice.
    while (!Table1.Eof()) {
        Table1.Next();
        if (!Table1.Eof())
            forward.push_back(current());
    }
    EXPECT_EQ(forward,
              (std::vector<std::string>{"Ahmet", "Cemil", "Çiğdem", "Ilgın", "İpek", "Zerrin"}));
    EXPECT_EQ(link.shown, "Zerrin");
    Table1.Prior();
    EXPECT_EQ(current(), "İpek");
    EXPECT_FALSE(Table1.Bof());
    EXPECT_FALSE(Table1.Eof());
    Table1.First();
    EXPECT_EQ((Flags{current(), Table1.Bof(), Table1.Eof()}), (Flags{"Ahmet", true, false}));
    Table1.Last();
    EXPECT_EQ((Flags{current(), Table1.Bof(), Table1.Eof()}), (Flags{"Zerrin", false, true}));
}

TEST_P(SteppingTest, ARecordRemovedByAnotherProgramIsSteppedOver)
{
    openWith({"Ali", "Bora", "Cem"});
    Table1.Next();
    ASSERT_EQ(current(), "Bora");
    {
        auto other = openStore();
        other->remove(other->locate(0, "Bora", {false, false})->id);
    }
    // There is no Refresh first, so the step starts from a row that is already gone.
    Table1.Next();
    EXPECT_EQ(current(), "Cem");
}

PELINTA_ON_BOTH_STORES(SteppingTest);
