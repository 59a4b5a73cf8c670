#include "SyncExecutor.h"

#include "AddressBook.h"
#include "BookSync.h"
#include "CardDavError.h"
#include "CardEdit.h"
#include "DuplicatePolicy.h"
#include "EngineError.h"
#include "EntryUid.h"
#include "Store.h"
#include "SyncFailed.h"
#include "SyncLedger.h"
#include "SyncPlanner.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <stdexcept>

namespace cardsync {

namespace {

// In SyncExecutor::m_sent, a card this sync removed.
const std::string kRemoved = "(removed)";

} // namespace

SyncExecutor::SyncExecutor(engine::Store& book, carddav::CardCollection& addressBook,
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
    takeTokenAfterOwnWrites();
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
            carddav::CardEdit::applied(card.card, contactOf(action.values), card.href, &leftOut);
        noteLeftOut(action.values.ad, leftOut);
        card.etag = m_remote.update(card.href, card.etag, text);
        m_sent[card.href] = card.etag;
        m_undo.items.push_back({UndoLog::Item::Kind::CardOverwritten,
                                action.entry,
                                action.values,
                                {},
                                card.href,
                                card.card,
                                card.etag});
        card.card = std::move(text);
        card.values = action.values.row();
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
        m_sent[action.card->href] = kRemoved;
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

// The card changed on the server after it was read, or is gone: the next sync lists the whole
// address book, whatever the token said, and sees both changes. A token alone might never tell
// of the removal of a card that an earlier sync made after reading it.
void SyncExecutor::leaveRace(const Action& action)
{
    m_report.notices.push_back(
        {SyncNotice::Kind::CardChangedDuringSync, action.values.ad, action.card->href});
    m_plan.holdToken = true;
    m_dropToken = true;
    m_plan.keep.push_back(action.entry);
}

// The token the plan read names the address book before this sync's own writes. A server that
// names a state by its content (Xandikos) gives that token again once a card made here is
// removed, and would then tell of no change at all. So after writing, the changes since the
// plan's token are asked for once more: when they are this sync's own writes and nothing else,
// the token after them is kept; else the plan's, and the next sync sees the others' changes.
void SyncExecutor::takeTokenAfterOwnWrites()
{
    if (m_sent.empty() || m_plan.holdToken || m_plan.newToken.empty())
        return;
    const std::optional<carddav::Changes> since = m_remote.changesSince(m_plan.newToken);
    if (!since || since->syncToken.empty())
        return;
    for (const carddav::CardRef& changed : since->changed) {
        const auto sent = m_sent.find(changed.href);
        if (sent == m_sent.end() || sent->second != changed.etag)
            return;
    }
    for (const std::string& removed : since->removed) {
        const auto sent = m_sent.find(removed);
        if (sent == m_sent.end() || sent->second != kRemoved)
            return;
    }
    m_plan.newToken = since->syncToken;
}

// A new card for the entry; a card already at its name (made by a sync that was cut before it
// could write the book) is taken as the entry's.
std::optional<engine::SyncedCard> SyncExecutor::createCard(std::int64_t uidEntry,
                                                           const EntryValues& values)
{
    if (!carddav::CardEdit::isWritable(values.ad)) {
        m_report.notices.push_back({SyncNotice::Kind::FirstNameNotWritable, values.ad});
        return std::nullopt;
    }
    engine::SyncedCard card;
    card.uid = exchange::EntryUid::make(m_remote.url(), uidEntry, values.ad);
    std::vector<std::string> leftOut;
    card.card = carddav::CardEdit::newCard(card.uid, contactOf(values), &leftOut);
    noteLeftOut(values.ad, leftOut);
    card.values = values.row();
    const std::string resource = card.uid + ".vcf";
    try {
        carddav::CardRef made = m_remote.create(resource, card.card);
        card.href = made.href;
        card.etag = made.etag;
        m_sent[card.href] = card.etag;
        ++m_report.cardsAdded;
        return card;
    } catch (const carddav::CardDavError& error) {
        if (error.kind() != carddav::CardDavError::Kind::AlreadyExists)
            throw;
    }
    std::vector<carddav::Card> there = m_remote.fetch({m_remote.hrefFor(resource)});
    if (there.empty())
        throw SyncFailed({SyncNotice::Kind::NewCardRefused, values.ad, {}, resource});
    if (there.front().tooLarge)
        throw SyncFailed(
            {SyncNotice::Kind::NewCardPlaceTaken, values.ad, there.front().href, resource});
    card.href = there.front().href;
    card.etag = there.front().etag;
    card.card = there.front().data;
    std::optional<carddav::CardEntry> thereEntry;
    try {
        thereEntry = carddav::CardEdit::entryOf(card.card, card.href);
    } catch (const std::exception&) {
    }
    if (!thereEntry || valuesOf(thereEntry->contact) != values) {
        card.card = carddav::CardEdit::applied(card.card, contactOf(values), card.href);
        card.etag = m_remote.update(card.href, card.etag, card.card);
        m_sent[card.href] = card.etag;
    }
    return card;
}

void SyncExecutor::noteLeftOut(const std::string& ad, const std::vector<std::string>& fields)
{
    for (const std::string& field : fields)
        m_report.notices.push_back({SyncNotice::Kind::ValueLeftOut, ad, {}, field});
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
                {SyncNotice::Kind::EntryChangedDuringSync, nameOf(write.entry)});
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
    if (m_dropToken)
        m_ledger.setSetting("token", "");
    else if (!m_plan.holdToken && !m_plan.newToken.empty())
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
    } catch (const SyncFailed&) {
        m_report.notices.push_back({SyncNotice::Kind::UndoLogStartedAnew});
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
        m_report.notices.push_back({SyncNotice::Kind::EditBegunDuringSync, nameOf(write.entry)});
        // Not kept logged: the card is read again next time and settled as the edit leaves it.
        m_plan.holdToken = true;
        return false;
    }
    m_locked.push_back(write.entry);
    return true;
}

// The entry's first name as the plan knows it; empty for one it names nowhere.
std::string SyncExecutor::nameOf(std::int64_t entry) const
{
    const auto action =
        std::find_if(m_plan.actions.begin(), m_plan.actions.end(),
                     [&](const Action& a) { return a.entry == entry && !a.values.ad.empty(); });
    return action == m_plan.actions.end() ? std::string() : action->values.ad;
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
            const engine::Row written = m_book.update(write.entry, write.values.row());
            m_undo.items.push_back({UndoLog::Item::Kind::EntryOverwritten, write.entry,
                                    EntryValues::ofRow(written.values), write.was});
            ++m_report.entriesChanged;
        } else {
            write.entry = insertEntry(write.values);
            ++m_report.entriesAdded;
        }
        break;
    case BookWrite::Kind::RemoveEntry:
        // The card first: a book's removal would otherwise keep it, as the card of a removed
        // entry, for the next sync to delete on the server.
        m_ledger.dropCard(write.entry);
        m_book.remove(write.entry);
        m_undo.items.push_back({UndoLog::Item::Kind::EntryRemoved, write.entry, write.values, {}});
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
std::int64_t SyncExecutor::insertEntry(EntryValues& values)
{
    try {
        return m_book.insert(values.row()).id;
    } catch (const engine::EngineError& error) {
        if (error.status() != engine::Status::KeyViolation)
            throw;
    }
    for (std::size_t number = 2;; ++number) {
        EntryValues numbered = values;
        numbered.ad = exchange::numberedName(values.ad, number);
        if (!m_book.byKey(numbered.ad)) {
            values = numbered;
            return m_book.insert(values.row()).id;
        }
    }
}

} // namespace cardsync
