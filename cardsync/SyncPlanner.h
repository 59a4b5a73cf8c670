#pragma once

// Works out what a sync is to do (SyncPlan) from the ledger, the book's log and the book, and
// the server's answers, sending nothing that changes the server and writing nothing to the
// book. The rules are those of BookSync.
//
// A card the sync cannot take is skipped with a notice naming it, and the rest of the book
// syncs: one whose href lies outside the collection, one with an ETag that is empty or not a
// single line, one larger than AddressBook::kMaxCardBytes, and one the vCard reader refuses or
// that has no name. The sync token is then kept where it was, so that the card is looked at
// again next time.
#include "AddressBook.h"
#include "CardEntry.h"
#include "SyncPlan.h"

#include <future>
#include <map>
#include <memory>
#include <memory_resource>
#include <set>
#include <unordered_map>

namespace engine {
class Store;
class SyncLedger;
} // namespace engine

namespace cardsync {

class SyncPlanner {
public:
    // All three must outlive the planner.
    SyncPlanner(engine::Store& book, carddav::CardCollection& addressBook,
                engine::SyncLedger& ledger);

    // Throws the store's EngineError, carddav::CardDavError, or SyncFailed for a book that is
    // synced with another address book.
    SyncPlan plan();

    // The ledger's setting that keeps the last sync's skipped cards (SyncPlan::skippedCards).
    static constexpr const char* kSkippedSetting = "skipped";
    // The ledger's setting that keeps when the server last refused a sync-collection report
    // (seconds since 1970), and how long the sync then lists the cards without asking again.
    static constexpr const char* kRefusedSetting = "sync-collection-refused";
    static constexpr std::int64_t kRefusalKeptSeconds = 24 * 60 * 60;

private:
    using Kind = SyncPlan::Action::Kind;
    using Notice = SyncNotice::Kind;

    void requireBoundHere();
    void readBook();
    void listAddressBook(const std::string& token, const std::future<void>& book);
    void listEveryCard(const std::future<void>& book);
    bool refusedLately() const;
    bool askEverything();
    void takeListed(carddav::CardRef&& ref);
    void fetchChangedThere();
    bool isTakenRef(const carddav::CardRef& ref);
    bool isTakenCard(const carddav::Card& card);
    void skip(const std::string& href, const std::string& etag, SyncNotice::Kind why,
              std::string detail = {});
    static std::string skipKey(const std::string& href, const std::string& etag);
    void leaveUnsent(std::int64_t entry, const std::string& ad);
    void readSkippedBefore();
    std::optional<exchange::CardEntry> entryOf(const carddav::Card& card);
    bool beingEdited(std::int64_t entry);

    void settleRemoteChanges();
    std::optional<std::int64_t> syncedEntryOf(const carddav::Card& card,
                                              const exchange::CardEntry& entry,
                                              const std::set<std::string>& removed);
    void settleChangedCard(std::int64_t entry, const carddav::Card& card,
                           const exchange::CardEntry& cardEntry);
    void settleNewCard(const carddav::Card& card, const exchange::CardEntry& cardEntry);
    void settleRemovedCard(std::int64_t entry);
    // Returns the copy's first name.
    std::string keepAsNumberedCopy(std::int64_t entry, EntryValues values);
    std::string freeNumberedName(const std::string& ad);
    void settleLocalChanges();
    void add(Kind kind, std::int64_t entry, EntryValues values,
             std::optional<engine::SyncedCard> card = std::nullopt);
    void addChange(std::int64_t entry, EntryValues there, engine::SyncedCard card);

    engine::Store& m_book;
    carddav::CardCollection& m_remote;
    engine::SyncLedger& m_ledger;
    SyncPlan m_plan;
    std::set<std::string> m_skippedBefore;            // the last sync's skipped cards (skipKey)
    std::map<std::string, std::string> m_listedEtags; // href -> ETag, of the cards fetched

    std::set<std::int64_t> m_logged;
    // What readBook() finds: looked up for every card listed and every entry of the book, and
    // walked in no order. Their nodes come from one arena, let go of at once when the planner
    // ends: a sync of ten thousand entries would otherwise spend milliseconds freeing them one by
    // one. Only readBook() adds to them.
    std::pmr::monotonic_buffer_resource m_bookArena;
    std::pmr::unordered_map<std::int64_t, engine::SyncedCard> m_cards{&m_bookArena};
    // A synced card by its href, and whether the whole listing named it.
    struct KnownCard {
        const engine::SyncedCard* card;
        bool listed = false;
    };
    // The keys are views of the hrefs, UIDs and first names in m_cards and m_rows, which stay
    // where they are until the planner ends.
    std::pmr::unordered_map<std::string_view, KnownCard> m_byHref{&m_bookArena};
    std::pmr::unordered_map<std::string_view, std::int64_t> m_byUid{&m_bookArena},
        m_byFirstName{&m_bookArena};
    std::pmr::unordered_map<std::int64_t, EntryValues> m_rows{&m_bookArena};
    std::set<std::int64_t> m_unsynced, m_changedHere, m_deletedHere, m_settled;
    std::set<std::string> m_namesTaken;

    bool m_listedWhole = false;
    std::string m_refusedBefore;                  // the ledger's kRefusedSetting
    std::vector<carddav::CardRef> m_changedThere; // changed there, as a report lists them
    std::vector<std::string> m_toFetch;
    std::vector<std::string> m_removedThere;
    std::vector<carddav::Card> m_fetched;
};

} // namespace cardsync
