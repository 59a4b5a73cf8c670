#pragma once

// What a sync or an undo tells its user besides its counts: a card skipped, a conflict settled,
// an entry left for the next sync, something that could not be put back, and what stopped it
// (SyncFailed). The kind says which;
// `entry` (an entry's first name) and `href` (a card's) name what it is about, where it is about
// one; `detail` holds what else the words need, as each kind says. The words are left to the
// program that shows them, so that callers and tests go by the kind.
#include <string>

namespace cardsync {

struct SyncNotice {
    enum class Kind {
        // A card the sync does not take (href; it is looked at again next time).
        CardOutsideCollection,
        CardEtagUnusable,   // empty, or not one line
        CardAnswerTooLarge, // the server's answer for the card alone is past the client's bound
        CardTooLarge,       // past AddressBook::kMaxCardBytes
        CardUnreadable,     // detail: what the vCard reader found wrong
        CardNameless,

        // Conflicts settled by the rules (entry: the entry's first name).
        ChangedOnBothSides,        // detail: the name of the copy this book's version is kept as
        DiffersAtFirstSync,        // detail: the same
        CardNamedLikeAnotherEntry, // href; detail: the name it is added as
        DeletedHereChangedThere,   // the entry is back
        ChangedHereDeletedThere,   // the entry is sent again as a new card

        // Entries left for the next sync.
        EntryBeingEdited,       // locked when the plan was made
        EditBegunDuringSync,    // locked after the plan was made; entry empty if unknown
        CardChangedDuringSync,  // href: the card changed on the server before its PUT or DELETE
        EntryChangedDuringSync, // another program changed it while the sync ran

        // What a card cannot hold.
        FirstNameNotWritable, // the entry is not sent
        ValueLeftOut,         // detail: the field, such as "TELEFON1"

        UndoLogStartedAnew, // it could not be read

        // Undo (entry or href: what was not put back).
        CardPutBackUnderOtherName, // href: the old one; detail: the new one
        EntryNameTaken,            // an entry of that first name is there now
        EntryRemovedSince,
        EntryChangedSince,
        EntryBeingEditedNow,
        CardChangedSince,
        CardNamesTaken, // its resource name and those tried after it

        // What stops a sync or an undo (SyncFailed).
        BoundToAnotherAddressBook, // href: the one the book is synced with; detail: the one asked
        NewCardRefused,            // detail: its resource name, which the server has no card at
        NewCardPlaceTaken,         // href: a card too large to read; detail: the new card's name
        UndoLogUnreadable,
    };

    Kind kind;
    std::string entry = {};
    std::string href = {};
    std::string detail = {};

    bool operator==(const SyncNotice&) const = default;
};

} // namespace cardsync
