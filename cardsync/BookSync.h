#pragma once

// Two-way sync of a phone book with one CardDAV address book, as one more program of the book:
// it reads and writes the book through its store, so running programs see the changes at their
// next refresh, and it leaves alone the entries that someone is editing.
//
// What changed where: in the book, the sync ledger's log says which entries changed since the
// last sync (whoever changed them) and holds every synced entry's values and card as they were;
// on the server, a sync-collection report since the last sync token, or, where the server offers
// none or forgot the token, the cards' ETags compared with the ledger's.
//
// The first time, an entry and a card are the same person when the card's first name, as an
// import reads it, is the entry's first name. Then:
//  * a change on one side only is carried to the other: an entry's card is rewritten in N, FN and
//    the numbers the entry holds only, keeping all else the card has (CardEdit), and sent with
//    If-Match on its ETag; a card's change is written to its entry;
//  * new entries become new cards (If-None-Match: *), new cards new entries, and a deletion on
//    either side deletes on the other;
//  * both sides changed: the card wins, and the entry as it was here is kept as an entry of its
//    own, named "Ali (2)" as an import's Number policy names it (and sent as a card of its own);
//    an entry changed here whose card was deleted there is kept, as a new card; an entry deleted
//    here whose card changed there comes back as the card has it;
//  * a new card whose first name another entry has is added under the numbered name, the card
//    left as it is.
//
// A sync works in three steps: SyncPlanner works out the plan (what is to be done on either
// side) without changing anything; DeletionGuard refuses a plan that would empty one side or
// take too much of it; SyncExecutor carries it out. A dry run stops after the plan.
//
// Everything the book gets is written in one transaction at the end, so a sync cut anywhere
// leaves the book as it was; the server's side is made safe to repeat (UIDs made from the entry,
// If-None-Match and If-Match), so that the next sync ends where an uncut one would have.
#include "SyncPlan.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Store;
class SyncLedger;
} // namespace engine

namespace carddav {
class CardCollection;
}

namespace cardsync {

struct SyncReport {
    std::size_t cardsAdded = 0, cardsChanged = 0, cardsRemoved = 0;
    std::size_t entriesAdded = 0, entriesChanged = 0, entriesRemoved = 0;
    std::vector<SyncNotice> notices;
    // A dry run's plan.
    std::vector<SyncPlan::Action> plan;

    // "2 cards added, 1 changed, 0 removed; 0 entries added, 3 changed, 1 removed"
    std::string line() const;
};

struct SyncOptions {
    bool dryRun = false;         // work out the plan and report it; change nothing
    bool allowDeletions = false; // carry out a plan that DeletionGuard would refuse
    // Called before a plan that sends anything to the address book is carried out, such as a
    // check that the URL still names an address book; what it throws stops the sync with
    // nothing changed on either side.
    std::function<void()> beforeWritingThere = nullptr;
};

class BookSync {
public:
    BookSync(engine::Store& book, carddav::CardCollection& addressBook, SyncOptions options = {});
    ~BookSync();
    BookSync(const BookSync&) = delete;
    BookSync& operator=(const BookSync&) = delete;

    // plan() and then carryOut(); for a dry run the plan's lines only.
    // Throws SyncRefused for a plan the guard refuses (nothing was changed), the store's
    // EngineError, carddav::CardDavError, or SyncFailed (a book that is synced with another
    // address book, a new card the server neither took nor holds).
    SyncReport run();

    // The steps one by one: the plan, which changes nothing, and then, once, the plan carried
    // out, if the guard lets it (or the options allow deletions).
    SyncPlan plan();
    SyncReport carryOut(SyncPlan plan);

private:
    engine::Store& m_book;
    carddav::CardCollection& m_addressBook;
    SyncOptions m_options;
    std::unique_ptr<engine::SyncLedger> m_ledger;
};

} // namespace cardsync
