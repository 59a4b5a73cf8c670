#include "SyncExecutor.h"

#include "AddressBook.h"
#include "BookSync.h"
#include "CardDavError.h"
#include "CardEdit.h"
#include "DuplicatePolicy.h"
#include "EngineError.h"
#include "EntryUid.h"
#include "Store.h"
#include "SyncLedger.h"
#include "SyncPlanner.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <stdexcept>

namespace cardsync {

SyncExecutor::SyncExecutor(engine::Store& book, carddav::AddressBook& addressBook,
                           engine::SyncLedger& ledger, SyncReport& report)
    : m_book(book), m_remote(addressBook), m_ledger(ledger), m_report(report)
{
}

SyncExecutor::~SyncExecutor()
{
    unlockWritten();
}

void SyncExecutor::carryOut(SyncPlan plan)
{
    m_plan = std::move(plan);
    for (const Action& action : m_plan.actions)
        send(action);
    writeBook();
}

void SyncExecutor::send(const Action& action)
{
    using Write = BookWrite::Kind;
    switch (action.kind) {
    case Kind::AddEntry:
        m_writes.push_back({Write::PutEntry, 0, action.values, action.card});
        return;
    case Kind::ChangeEntry:
        m_writes.push_back({Write::PutEntry, action.entry, action.values, action.card, action.was});
        return;
    case Kind::RemoveEntry:
        m_writes.push_back({Write::RemoveEntry, action.entry, action.values, {}});
        return;
    case Kind::RecordCard:
        m_writes.push_back({Write::PutCard, action.entry, action.values, action.card});
        return;
    case Kind::ForgetCard:
        m_writes.push_back({Write::DropCard, action.entry, {}, {}});
        return;
    case Kind::SendCard:
        if (std::optional<engine::SyncedCard> card = createCard(action.entry, action.values))
            m_writes.push_back({Write::PutCard, action.entry, action.values, card});
        return;
    case Kind::ChangeCard:
        sendChange(action);
        return;
    case Kind::DeleteCard:
        sendRemoval(action);
        return;
    case Kind::KeepCopy:
        m_writes.push_back(
            {Write::PutEntry, 0, action.values, createCard(-action.entry, action.values)});
        return;
    }
}

void SyncExecutor::sendChange(const Action& action)
{
    engine::SyncedCard card = *action.card;
    try {
        std::vector<std::string> leftOut;
        std::string text =
            exchange::CardEdit::applied(card.card, contactOf(action.values), card.href, &leftOut);
        noteLeftOut(action.values[0], leftOut);
        card.etag = m_remote.update(card.href, card.etag, text);
        m_undo.items.push_back({UndoLog::Item::Kind::CardOverwritten,
                                action.entry,
                                action.values,
                                {},
                                card.href,
                                card.card,
                                card.etag});
        card.card = std::move(text);
        card.values = action.values;
        ++m_report.cardsChanged;
        m_writes.push_back({BookWrite::Kind::PutCard, action.entry, action.values, card});
    } catch (const carddav::CardDavError& error) {
        if (error.kind() != carddav::CardDavError::Kind::ChangedOnServer)
            throw;
        leaveRace(action);
    }
}

void SyncExecutor::sendRemoval(const Action& action)
{
    try {
        m_remote.remove(action.card->href, action.card->etag);
        m_undo.items.push_back({UndoLog::Item::Kind::CardDeleted,
                                action.entry,
                                action.values,
                                {},
                                action.card->href,
                                action.card->card,
                                {}});
        ++m_report.cardsRemoved;
        m_writes.push_back({BookWrite::Kind::DropCard, action.entry, {}, {}});
    } catch (const carddav::CardDavError& error) {
        if (error.kind() != carddav::CardDavError::Kind::ChangedOnServer)
            throw;
        leaveRace(action);
    }
}

// The card changed on the server after it was read: the next sync sees both changes.
void SyncExecutor::leaveRace(const Action& action)
{
    m_report.notices.push_back("left " + quotedName(action.values[0]) +
                               " for the next sync: its card " + action.card->href +
                               " changed on the server while this sync ran");
    m_plan.holdToken = true;
    m_plan.keep.push_back(action.entry);
}

// A new card for the entry; a card already at its name (made by a sync that was cut before it
// could write the book) is taken as the entry's.
std::optional<engine::SyncedCard> SyncExecutor::createCard(std::int64_t uidEntry,
                                                           const Values& values)
{
    if (!exchange::CardEdit::isWritable(values[0])) {
        m_report.notices.push_back(quotedName(values[0]) +
                                   " is not sent: a card cannot hold its first name");
        return std::nullopt;
    }
    engine::SyncedCard card;
    card.uid = exchange::EntryUid::make(m_remote.url(), uidEntry, values[0]);
    std::vector<std::string> leftOut;
    card.card = exchange::CardEdit::newCard(card.uid, contactOf(values), &leftOut);
    noteLeftOut(values[0], leftOut);
    card.values = values;
    const std::string resource = card.uid + ".vcf";
    try {
        carddav::CardRef made = m_remote.create(resource, card.card);
        card.href = made.href;
        card.etag = made.etag;
        ++m_report.cardsAdded;
        return card;
    } catch (const carddav::CardDavError& error) {
        if (error.kind() != carddav::CardDavError::Kind::AlreadyExists)
            throw;
    }
    std::vector<carddav::Card> there = m_remote.fetch({m_remote.hrefFor(resource)});
    if (there.empty())
        throw std::runtime_error("the server refused the new card " + resource);
    if (there.front().tooLarge)
        throw std::runtime_error("the server holds a card too large to read at " +
                                 there.front().href + ", where the new card " + resource +
                                 " was to go");
    card.href = there.front().href;
    card.etag = there.front().etag;
    card.card = there.front().data;
    const exchange::CardEdit edit(card.card, card.href);
    if (!edit.entry() || valuesOf(edit.entry()->contact) != values) {
        card.card = edit.applied(contactOf(values));
        card.etag = m_remote.update(card.href, card.etag, card.card);
    }
    return card;
}

void SyncExecutor::noteLeftOut(const std::string& ad, const std::vector<std::string>& fields)
{
    for (const std::string& field : fields)
        m_report.notices.push_back(quotedName(ad) + ": its " + field +
                                   " holds a control character or bytes that are no UTF-8, which "
                                   "a card cannot hold; it is left out of the card");
}

void SyncExecutor::writeBook()
{
    m_ledger.begin();
    std::set<std::int64_t> changedMeanwhile;
    for (std::int64_t entry : m_ledger.changedAfter(m_plan.logEnd))
        changedMeanwhile.insert(entry);
    for (BookWrite& write : m_writes) {
        if (write.entry > 0 && changedMeanwhile.contains(write.entry) &&
            write.kind != BookWrite::Kind::PutCard) {
            m_report.notices.push_back(
                "left an entry for the next sync: it changed while this sync ran");
            m_plan.holdToken = true;
            continue;
        }
        if (writesEntry(write) && !lockedForWriting(write))
            continue;
        apply(write);
    }
    saveUndoLog();
    m_ledger.setSetting("url", m_remote.url());
    m_ledger.setSetting(SyncPlanner::kSkippedSetting, m_plan.skippedCards);
    if (!m_plan.holdToken && !m_plan.newToken.empty())
        m_ledger.setSetting("token", m_plan.newToken);
    m_ledger.commit(m_plan.logEnd, m_plan.keep);
    unlockWritten();
}

// This sync's removals and overwrites beside those of the syncs before it. A log that cannot be
// read is started anew rather than holding every sync up.
void SyncExecutor::saveUndoLog()
{
    const std::string kept = m_ledger.setting(UndoLog::kSetting);
    std::vector<UndoLog::Sync> syncs;
    try {
        syncs = UndoLog::parsed(kept);
    } catch (const std::runtime_error& error) {
        m_report.notices.push_back(std::string(error.what()) + "; it is started anew");
    }
    const std::time_t now = std::time(nullptr);
    m_undo.time = now;
    syncs.push_back(std::move(m_undo));
    UndoLog::prune(syncs, now);
    if (std::string text = UndoLog::serialized(syncs); text != kept)
        m_ledger.setSetting(UndoLog::kSetting, text);
}

bool SyncExecutor::writesEntry(const BookWrite& write)
{
    return write.entry > 0 &&
           (write.kind == BookWrite::Kind::PutEntry || write.kind == BookWrite::Kind::RemoveEntry);
}

// Someone may have begun to edit the entry since the plan was made: then the edit wins and the
// entry is left for the next sync. The lock is held until the book is committed, so that no edit
// begins on the values being replaced.
bool SyncExecutor::lockedForWriting(const BookWrite& write)
{
    try {
        m_book.lockRecord(write.entry);
    } catch (const engine::EngineError& error) {
        if (error.status() != engine::Status::RecordLocked)
            throw;
        const auto action =
            std::find_if(m_plan.actions.begin(), m_plan.actions.end(), [&](const Action& a) {
                return a.entry == write.entry && !a.values.empty();
            });
        const std::string name =
            action == m_plan.actions.end() ? "an entry" : quotedName(action->values[0]);
        m_report.notices.push_back("left " + name +
                                   " for the next sync: someone began to edit it while this "
                                   "sync ran");
        // Not kept logged: the card is read again next time and settled as the edit leaves it.
        m_plan.holdToken = true;
        return false;
    }
    m_locked.push_back(write.entry);
    return true;
}

void SyncExecutor::unlockWritten() noexcept
{
    for (std::int64_t entry : m_locked)
        m_book.unlockRecord(entry);
    m_locked.clear();
}

void SyncExecutor::apply(BookWrite& write)
{
    switch (write.kind) {
    case BookWrite::Kind::PutEntry:
        if (write.entry > 0) {
            const engine::Row written = m_book.update(write.entry, write.values);
            m_undo.items.push_back(
                {UndoLog::Item::Kind::EntryOverwritten, write.entry, written.values, write.was});
            ++m_report.entriesChanged;
        } else {
            write.entry = insertEntry(write.values);
            ++m_report.entriesAdded;
        }
        break;
    case BookWrite::Kind::RemoveEntry:
        m_book.remove(write.entry);
        m_undo.items.push_back({UndoLog::Item::Kind::EntryRemoved, write.entry, write.values, {}});
        m_ledger.dropCard(write.entry);
        ++m_report.entriesRemoved;
        return;
    case BookWrite::Kind::DropCard:
        m_ledger.dropCard(write.entry);
        return;
    case BookWrite::Kind::PutCard:
        break;
    }
    if (write.card) {
        write.card->entry = write.entry;
        m_ledger.putCard(*write.card);
    }
}

// Another program may have taken the first name since the book was read.
std::int64_t SyncExecutor::insertEntry(Values& values)
{
    try {
        return m_book.insert(values).id;
    } catch (const engine::EngineError& error) {
        if (error.status() != engine::Status::KeyViolation)
            throw;
    }
    for (std::size_t number = 2;; ++number) {
        Values numbered = values;
        numbered[0] = exchange::numberedName(values[0], number);
        if (!m_book.byKey(numbered[0])) {
            values = numbered;
            return m_book.insert(values).id;
        }
    }
}

} // namespace cardsync
