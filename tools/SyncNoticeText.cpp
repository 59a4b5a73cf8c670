#include "SyncNoticeText.h"

#include "AddressBook.h"

namespace tools {
namespace {

using Kind = cardsync::SyncNotice::Kind;

std::string quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

std::string skipped(const cardsync::SyncNotice& notice, const std::string& why)
{
    return "skipped " + notice.href + ": " + why;
}

std::string leftForNextSync(const std::string& entry, const std::string& why)
{
    return "left " + (entry.empty() ? std::string("an entry") : quoted(entry)) +
           " for the next sync: " + why;
}

std::string notPutBack(const std::string& what, const std::string& why)
{
    return "could not put back " + what + ": " + why;
}

std::string cardSkipped(const cardsync::SyncNotice& notice)
{
    switch (notice.kind) {
    case Kind::CardOutsideCollection:
        return skipped(notice, "the card is not in the address book's collection");
    case Kind::CardEtagUnusable:
        return skipped(notice,
                       "the server gives the card an empty ETag or one that is not one line");
    case Kind::CardAnswerTooLarge:
        return skipped(notice,
                       "the server's answer for the card alone is larger than a client takes");
    case Kind::CardTooLarge:
        return skipped(notice, "the card is larger than the " +
                                   std::to_string(carddav::AddressBook::kMaxCardBytes >> 20) +
                                   " MiB a card may have");
    case Kind::CardUnreadable:
        return skipped(notice, notice.detail);
    case Kind::CardNameless:
        return skipped(notice, "the card has no name");
    default:
        return {};
    }
}

std::string conflictSettled(const cardsync::SyncNotice& notice)
{
    const std::string entry = quoted(notice.entry);
    switch (notice.kind) {
    case Kind::ChangedOnBothSides:
        return entry +
               " changed on both sides: the server's card is kept, and this book's "
               "version as " +
               quoted(notice.detail);
    case Kind::DiffersAtFirstSync:
        return entry +
               " differs in this book and on the server: the server's card is kept, and "
               "this book's version as " +
               quoted(notice.detail);
    case Kind::CardNamedLikeAnotherEntry:
        return "the card " + notice.href + " is named " + entry + " like another entry: added as " +
               quoted(notice.detail);
    case Kind::DeletedHereChangedThere:
        return entry + " was deleted here and changed on the server: it is back";
    case Kind::ChangedHereDeletedThere:
        return entry + " was changed here and deleted on the server: it is sent again as a new "
                       "card";
    default:
        return {};
    }
}

std::string entryLeft(const cardsync::SyncNotice& notice)
{
    switch (notice.kind) {
    case Kind::EntryBeingEdited:
        return leftForNextSync(notice.entry, "it is being edited");
    case Kind::EditBegunDuringSync:
        return leftForNextSync(notice.entry, "someone began to edit it while this sync ran");
    case Kind::CardChangedDuringSync:
        return leftForNextSync(notice.entry, "its card " + notice.href +
                                                 " changed on the server while this sync ran");
    case Kind::EntryChangedDuringSync:
        return leftForNextSync(notice.entry, "it changed while this sync ran");
    default:
        return {};
    }
}

std::string undoNotice(const cardsync::SyncNotice& notice)
{
    const std::string entry = "entry " + quoted(notice.entry);
    const std::string card = "the card " + notice.href;
    switch (notice.kind) {
    case Kind::CardPutBackUnderOtherName:
        return card + " is put back as " + notice.detail + ", since its name is taken";
    case Kind::EntryNameTaken:
        return notPutBack(entry, "an entry of that name is there now");
    case Kind::EntryRemovedSince:
        return notPutBack(entry, "it was removed since");
    case Kind::EntryChangedSince:
        return notPutBack(entry, "it was changed since");
    case Kind::EntryBeingEditedNow:
        return notPutBack(entry, "someone is editing it");
    case Kind::CardChangedSince:
        return notPutBack(card, "it changed on the server since");
    case Kind::CardNamesTaken:
        return notPutBack(card, "its name and those tried after it are taken");
    default:
        return {};
    }
}

std::string failure(const cardsync::SyncNotice& notice)
{
    switch (notice.kind) {
    case Kind::BoundToAnotherAddressBook:
        return "the phone book is synced with " + notice.href + ", not " + notice.detail;
    case Kind::NewCardRefused:
        return "the server refused the new card " + notice.detail;
    case Kind::NewCardPlaceTaken:
        return "the server holds a card too large to read at " + notice.href +
               ", where the new card " + notice.detail + " was to go";
    case Kind::UndoLogUnreadable:
        return "the sync's undo log in the phone book cannot be read";
    default:
        return {};
    }
}

} // namespace

std::string SyncNoticeText::worded(const cardsync::SyncNotice& notice)
{
    switch (notice.kind) {
    case Kind::CardOutsideCollection:
    case Kind::CardEtagUnusable:
    case Kind::CardAnswerTooLarge:
    case Kind::CardTooLarge:
    case Kind::CardUnreadable:
    case Kind::CardNameless:
        return cardSkipped(notice);
    case Kind::ChangedOnBothSides:
    case Kind::DiffersAtFirstSync:
    case Kind::CardNamedLikeAnotherEntry:
    case Kind::DeletedHereChangedThere:
    case Kind::ChangedHereDeletedThere:
        return conflictSettled(notice);
    case Kind::EntryBeingEdited:
    case Kind::EditBegunDuringSync:
    case Kind::CardChangedDuringSync:
    case Kind::EntryChangedDuringSync:
        return entryLeft(notice);
    case Kind::FirstNameNotWritable:
        return quoted(notice.entry) + " is not sent: a card cannot hold its first name";
    case Kind::ValueLeftOut:
        return quoted(notice.entry) + ": its " + notice.detail +
               " holds a control character or bytes that are no UTF-8, which a card cannot "
               "hold; it is left out of the card";
    case Kind::UndoLogStartedAnew:
        return "the sync's undo log in the phone book cannot be read; it is started anew";
    case Kind::CardPutBackUnderOtherName:
    case Kind::EntryNameTaken:
    case Kind::EntryRemovedSince:
    case Kind::EntryChangedSince:
    case Kind::EntryBeingEditedNow:
    case Kind::CardChangedSince:
    case Kind::CardNamesTaken:
        return undoNotice(notice);
    case Kind::BoundToAnotherAddressBook:
    case Kind::NewCardRefused:
    case Kind::NewCardPlaceTaken:
    case Kind::UndoLogUnreadable:
        return failure(notice);
    }
    return {};
}

std::string SyncNoticeText::worded(const cardsync::SyncRefused& refusal)
{
    const std::string of = " of the " + std::to_string(refusal.synced) + " synced ";
    std::string what;
    if (refusal.entriesToRemove > 0)
        what = "remove " + std::to_string(refusal.entriesToRemove) + of +
               "entries from the phone book, since their cards are gone from " +
               refusal.addressBook;
    if (refusal.cardsToDelete > 0)
        what += std::string(what.empty() ? "" : ", and ") + "delete " +
                std::to_string(refusal.cardsToDelete) + of + "cards in " + refusal.addressBook +
                ", since their entries are gone from the phone book";
    return "refusing to sync: it would " + what +
           ". Nothing was changed on either side. If that is meant, run the sync again with "
           "--allow-deletions; --dry-run shows what it would do";
}

} // namespace tools
