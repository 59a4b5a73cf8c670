#pragma once

// Carries out a checked SyncPlan: first what goes to the server, every card write of the plan at
// once (AddressBook::write overlaps them), then everything the book gets in one transaction of
// the ledger, in the plan's order, as if the writes had been sent one by one.
//
// A card that changed on the server between the plan and its PUT or DELETE (412) is read again
// and settled in the same sync: a card with the same text under a new ETag takes the write
// again, one that really changed is settled by the rules, as the plan would have had it read so.
// Only a card that cannot be read then, or changes once more, is left for the next sync with a
// notice: the entry stays logged and the sync token is dropped, so that the next sync lists the
// whole address book, meets both changes and settles them by the rules. Entries that another
// program changed while the sync ran, and those that someone began to edit (their edit lock is
// taken again when the book is written), are left for the next sync too. Whatever the sync
// removes or overwrites on either side goes into the UndoLog.
#include "CardCollection.h"
#include "CardEntry.h"
#include "SyncPlan.h"
#include "UndoLog.h"

#include <map>
#include <string>

namespace engine {
class Store;
class SyncLedger;
} // namespace engine

namespace cardsync {

struct SyncReport;

class SyncExecutor {
public:
    // All four must outlive the executor.
    SyncExecutor(engine::Store& book, carddav::CardCollection& addressBook,
                 engine::SyncLedger& ledger, SyncReport& report);
    ~SyncExecutor();
    SyncExecutor(const SyncExecutor&) = delete;
    SyncExecutor& operator=(const SyncExecutor&) = delete;

    void carryOut(SyncPlan plan);

private:
    using Action = SyncPlan::Action;
    using Kind = Action::Kind;

    // What the book gets at the end: an entry written (id 0: added) with its card's state, or
    // removed, or only the state of its card changed.
    struct BookWrite {
        enum class Kind { PutEntry, RemoveEntry, PutCard, DropCard } kind;
        std::int64_t entry = 0;
        EntryValues values; // RemoveEntry: those it had
        std::optional<engine::SyncedCard> card;
        EntryValues was = {}; // PutEntry of an entry there is: the values it loses
    };

    // A card write of the plan's, with the card as it is to be once written.
    struct Upload {
        const Action* action;
        carddav::CardWrite write;
        engine::SyncedCard card;
    };

    void prepare(const Action& action);
    void record(const Action& action);
    void settle(const Action& action, Upload& upload, const carddav::CardWritten& outcome);
    void changedCard(const Action& action, engine::SyncedCard card);
    void removedCard(const Action& action);
    void settleChangeRace(const Action& action, engine::SyncedCard card);
    void settleBothChanged(const Action& action, const carddav::Card& card,
                           const exchange::CardEntry& there);
    void settleRemovalRace(const Action& action);
    std::optional<carddav::Card> readAgain(const std::string& href);
    static std::optional<exchange::CardEntry> readableEntry(const carddav::Card& card);
    std::string freeCopyName(const std::string& ad);
    void leaveRace(const Action& action);
    void takeTokenAfterOwnWrites();
    std::optional<engine::SyncedCard> newCard(std::int64_t uidEntry, const EntryValues& values);
    std::optional<engine::SyncedCard> createCard(std::int64_t uidEntry, const EntryValues& values);
    engine::SyncedCard madeCard(engine::SyncedCard card, const carddav::CardWritten& outcome);
    engine::SyncedCard cardThere(engine::SyncedCard card);
    void noteLeftOut(const std::string& ad, const std::vector<std::string>& fields);
    void writeBook();
    static bool writesEntry(const BookWrite& write);
    bool lockedForWriting(const BookWrite& write);
    std::string nameOf(std::int64_t entry) const;
    void unlockWritten() noexcept;
    void saveUndoLog();
    void apply(BookWrite& write);
    std::int64_t insertEntry(EntryValues& values);

    engine::Store& m_book;
    carddav::CardCollection& m_remote;
    engine::SyncLedger& m_ledger;
    SyncReport& m_report;
    SyncPlan m_plan;
    std::vector<Upload> m_uploads; // in the plan's order
    std::vector<BookWrite> m_writes;
    std::vector<std::int64_t> m_locked; // entries locked by writeBook until the commit
    UndoLog::Sync m_undo;               // what this sync removes and overwrites
    // The cards this sync wrote on the server, by href: the ETag each has now, or kRemoved.
    std::map<std::string, std::string> m_sent;
    bool m_dropToken = false; // the next sync lists the address book rather than ask a token
};

} // namespace cardsync
