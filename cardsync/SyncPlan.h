#pragma once

// What one sync is to do, worked out before anything is sent or written: the actions in the
// order they are carried out, and the bookkeeping that goes with them. The planner makes it
// without writing to either side, the guard checks it, the executor carries it out.
#include "Contact.h"
#include "EntryValues.h"
#include "PhoneNumberKey.h"
#include "SyncLedger.h"
#include "SyncNotice.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cardsync {

struct SyncPlan {
    struct Action {
        enum class Kind {
            AddEntry,    // a new entry from a card (`card`: its state)
            ChangeEntry, // the entry takes the card's values (`card`: its state)
            RemoveEntry, // its card was deleted on the server
            RecordCard,  // only the ledger: the entry and the card agree (`card`: its state)
            ForgetCard,  // only the ledger: the entry's card is no longer its
            SendCard,    // a new card for the entry
            ChangeCard,  // the entry's card rewritten to hold its values
            DeleteCard,  // the entry was deleted here
            KeepCopy,    // the book's version of a person whose card won, as an entry and a
                         // card of its own (`entry`: the entry it was; `values`: numbered)
        };

        Kind kind;
        std::int64_t entry = 0; // 0 for an entry still to be added
        EntryValues values;     // the entry's values: those it gets, has or had
        EntryValues was;        // ChangeEntry: the values it has now, which it is to lose
        // The card's state as the book is to record it, or for ChangeCard and DeleteCard the
        // card as last synced.
        std::optional<engine::SyncedCard> card;
    };

    std::vector<Action> actions;
    std::vector<SyncNotice> notices;
    std::size_t syncedEntries = 0; // entries with a card at the start: those a removal can take

    // The bookkeeping the executor needs to end the sync as the plan was made.
    std::int64_t logEnd = 0;
    std::string newToken; // empty: keep the one there is
    bool holdToken = false;
    std::vector<std::int64_t> keep; // entries that stay logged for the next sync
    // The cards skipped, each as its href and ETag on a line of its own (SyncPlanner::skipKey):
    // the next sync tells of a card skipped again only once it has changed.
    std::string skippedCards;
    // The new value of the ledger's note that the server refused a sync-collection report (the
    // time it last did, or empty to forget it), when it changes.
    std::optional<std::string> syncCollectionRefused;

    std::size_t count(Action::Kind kind) const;
    // Whether carrying it out sends anything to the address book.
    bool writesThere() const;
};

inline exchange::Contact contactOf(const EntryValues& values)
{
    exchange::Contact contact;
    contact.ad = values.ad;
    contact.soyad = values.soyad;
    contact.telefon1 = values.telefon1;
    contact.telefon2 = values.telefon2;
    return contact;
}

inline EntryValues valuesOf(const exchange::Contact& contact)
{
    return {contact.ad, contact.soyad, contact.telefon1, contact.telefon2};
}

// The same person with the same numbers, however the numbers are written.
inline bool samePerson(const EntryValues& a, const EntryValues& b)
{
    return a.ad == b.ad && a.soyad == b.soyad &&
           engine::phoneNumberKey(a.telefon1) == engine::phoneNumberKey(b.telefon1) &&
           engine::phoneNumberKey(a.telefon2) == engine::phoneNumberKey(b.telefon2);
}

} // namespace cardsync
