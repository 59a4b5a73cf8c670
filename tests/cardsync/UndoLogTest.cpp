#include "UndoLog.h"
#include "SyncFailed.h"

#include <gtest/gtest.h>

#include <stdexcept>

using cardsync::UndoLog;

namespace {

bool operator==(const UndoLog::Item& a, const UndoLog::Item& b)
{
    return a.kind == b.kind && a.entry == b.entry && a.values == b.values && a.was == b.was &&
           a.href == b.href && a.text == b.text && a.etag == b.etag;
}

} // namespace

// Whatever a field holds comes back from the text form as it was.
TEST(UndoLog, ItemsComeBackAsTheyWereWrittenAndOldOnesGo)
{
    using Kind = UndoLog::Item::Kind;
    const std::string awkward = std::string("a\tb\nc\r\\d\\n\0e", 13);
    const cardsync::EntryValues none;
    std::vector<UndoLog::Sync> syncs = {
        {1000,
         {{Kind::EntryRemoved, 7, {"Ali", "Kaya", awkward, ""}, none},
          {Kind::EntryOverwritten, 8, {"Can", "", "1", "2"}, {"Can", "Ak", "3", "4"}}}},
        {2000,
         {{Kind::CardDeleted,
           9,
           {"Ece", "", "", ""},
           none,
           "https://h/b/e.vcf",
           "BEGIN:VCARD\r\nEND:VCARD\r\n"},
          {Kind::CardOverwritten, 0, none, none, "https://h/b/%C3%BC.vcf", awkward, "\"e\""}}},
        {3000, {}},
    };
    std::vector<UndoLog::Sync> back = UndoLog::parsed(UndoLog::serialized(syncs));
    ASSERT_EQ(back.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].time, syncs[i].time);
        ASSERT_EQ(back[i].items.size(), syncs[i].items.size());
        for (std::size_t j = 0; j < back[i].items.size(); ++j)
            EXPECT_TRUE(back[i].items[j] == syncs[i].items[j]) << i << " " << j;
    }

    UndoLog::prune(back, 1000 + UndoLog::kKeptSeconds + 1);
    ASSERT_EQ(back.size(), 1u) << "the old one and the empty one go";
    EXPECT_EQ(back.front().time, 2000);

    for (const std::string text : {"card-deleted\t1\n", "sync 1\nno-such-kind\t1\n", "sync x\n"})
        EXPECT_THROW(UndoLog::parsed(text), cardsync::SyncFailed) << text;
}
