#include "SyncNoticeText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cardsync::SyncNotice;
using Kind = SyncNotice::Kind;

// Every kind has its words, and they name what the notice is about: the entry, the card and the
// detail, where the notice has them (a kind worded as another would drop one).
TEST(SyncNoticeText, EveryKindNamesWhatItIsAbout)
{
    struct Case {
        Kind kind;
        bool entry, href, detail;
    };
    const std::vector<Case> cases = {
        {Kind::CardOutsideCollection, false, true, false},
        {Kind::CardEtagUnusable, false, true, false},
        {Kind::CardAnswerTooLarge, false, true, false},
        {Kind::CardTooLarge, false, true, false},
        {Kind::CardUnreadable, false, true, true},
        {Kind::CardNameless, false, true, false},
        {Kind::ChangedOnBothSides, true, false, true},
        {Kind::DiffersAtFirstSync, true, false, true},
        {Kind::CardNamedLikeAnotherEntry, true, true, true},
        {Kind::DeletedHereChangedThere, true, false, false},
        {Kind::ChangedHereDeletedThere, true, false, false},
        {Kind::EntryBeingEdited, true, false, false},
        {Kind::EditBegunDuringSync, true, false, false},
        {Kind::CardChangedDuringSync, true, true, false},
        {Kind::EntryChangedDuringSync, true, false, false},
        {Kind::FirstNameNotWritable, true, false, false},
        {Kind::ValueLeftOut, true, false, true},
        {Kind::UndoLogStartedAnew, false, false, false},
        {Kind::CardPutBackUnderOtherName, false, true, true},
        {Kind::EntryNameTaken, true, false, false},
        {Kind::EntryRemovedSince, true, false, false},
        {Kind::EntryChangedSince, true, false, false},
        {Kind::EntryBeingEditedNow, true, false, false},
        {Kind::CardChangedSince, false, true, false},
        {Kind::CardNamesTaken, false, true, false},
        {Kind::BoundToAnotherAddressBook, false, true, true},
        {Kind::NewCardRefused, false, false, true},
        {Kind::NewCardPlaceTaken, false, true, true},
        {Kind::UndoLogUnreadable, false, false, false},
    };
    for (const Case& c : cases) {
        const SyncNotice notice{c.kind, c.entry ? "Çağla" : "", c.href ? "https://h/b/c.vcf" : "",
                                c.detail ? "DETAIL" : ""};
        const std::string words = tools::SyncNoticeText::worded(notice);
        SCOPED_TRACE(words);
        EXPECT_FALSE(words.empty()) << static_cast<int>(c.kind);
        EXPECT_EQ(words.find("\"Çağla\"") != std::string::npos, c.entry);
        EXPECT_EQ(words.find("https://h/b/c.vcf") != std::string::npos, c.href);
        EXPECT_EQ(words.find("DETAIL") != std::string::npos, c.detail);
    }
}

// An entry left for the next sync whose name the sync does not know is still told of.
TEST(SyncNoticeText, AnEntryWithoutANameIsAnEntry)
{
    EXPECT_EQ(tools::SyncNoticeText::worded({Kind::EntryChangedDuringSync}),
              "left an entry for the next sync: it changed while this sync ran");
}

TEST(SyncNoticeText, ARefusalSaysWhatAndHowToGoOn)
{
    const std::string both =
        tools::SyncNoticeText::worded(cardsync::SyncRefused(20, 7, 20, "https://h/b/"));
    EXPECT_EQ(both, "refusing to sync: it would remove 20 of the 20 synced entries from the phone "
                    "book, since their cards are gone from https://h/b/, and delete 7 of the 20 "
                    "synced cards in https://h/b/, since their entries are gone from the phone "
                    "book. Nothing was changed on either side. If that is meant, run the sync "
                    "again with --allow-deletions; --dry-run shows what it would do");
}

} // namespace
