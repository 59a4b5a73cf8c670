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

// Whether the write failed with an error of `kind`; any other error is thrown on.
bool failedWith(const carddav::CardWritten& outcome, carddav::CardDavError::Kind kind)
{
    if (!outcome.error)
        return false;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const carddav::CardDavError& error) {
        if (error.kind() != kind)
            throw;
    }
    return true;
}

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
        prepare(action);
    std::vector<carddav::CardWrite> writes;
    writes.reserve(m_uploads.size());
    for (const Upload& upload : m_uploads)
        writes.push_back(upload.write);
    std::vector<carddav::CardWritten> outcomes = m_remote.write(writes);
    std::size_t next = 0;
    for (const Action& action : m_plan.actions) {
        if (next < m_uploads.size() && m_uploads[next].action == &action) {
            settle(action, m_uploads[next], outcomes[next]);
            ++next;
        } else {
            record(action);
        }
    }
    takeTokenAfterOwnWrites();
    writeBook();
}

// The card write an action needs, if any: all of them go to the server together, overlapping.
void SyncExecutor::prepare(const Action& action)
{
    using WriteKind = carddav::CardWrite::Kind;
    switch (action.kind) {
    case Kind::SendCard:
    case Kind::KeepCopy: {
        const std::int64_t uidEntry = action.kind == Kind::KeepCopy ? -action.entry : action.entry;
        if (std::optional<engine::SyncedCard> card = newCard(uidEntry, action.values)) {
            carddav::CardWrite write{WriteKind::Create, card->uid + ".vcf", {}, card->card};
            m_uploads.push_back({&action, std::move(write), std::move(*card)});
        }
        return;
    }
    case Kind::ChangeCard: {
        engine::SyncedCard card = *action.card;
        std::vector<std::string> leftOut;
        card.card =
            exchange::CardEdit::applied(card.card, contactOf(action.values), card.href, &leftOut);
        noteLeftOut(action.values.ad, leftOut);
        card.values = action.values.row();
        carddav::CardWrite write{WriteKind::Update, card.href, card.etag, card.card};
        m_uploads.push_back({&action, std::move(write), std::move(card)});
        return;
    }
    case Kind::DeleteCard:
        m_uploads.push_back(
            {&action, {WriteKind::Remove, action.card->href, action.card->etag, {}}, *action.card});
        return;
    default:
        return;
    }
}

// An action that only the book gets, or one whose card could not be written at all.
void SyncExecutor::record(const Action& action)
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
    case Kind::KeepCopy:
        m_writes.push_back({Write::PutEntry, 0, action.values, std::nullopt});
        return;
    default:
        return;
    }
}

// What the server made of an action's card write, taken into the book in the plan's order.
void SyncExecutor::settle(const Action& action, Upload& upload, const carddav::CardWritten& outcome)
{
    using carddav::CardDavError;
    using Write = BookWrite::Kind;
    switch (action.kind) {
    case Kind::SendCard:
        m_writes.push_back(
            {Write::PutCard, action.entry, action.values, madeCard(upload.card, outcome)});
        return;
    case Kind::KeepCopy:
        m_writes.push_back({Write::PutEntry, 0, action.values, madeCard(upload.card, outcome)});
        return;
    case Kind::ChangeCard:
        if (failedWith(outcome, CardDavError::Kind::ChangedOnServer))
            return settleChangeRace(action, upload.card);
        upload.card.etag = outcome.card.etag;
        return changedCard(action, std::move(upload.card));
    case Kind::DeleteCard:
        if (failedWith(outcome, CardDavError::Kind::ChangedOnServer))
            return settleRemovalRace(action);
        return removedCard(action);
    default:
        return;
    }
}

void SyncExecutor::changedCard(const Action& action, engine::SyncedCard card)
{
    m_sent[card.href] = card.etag;
    m_undo.items.push_back({UndoLog::Item::Kind::CardOverwritten,
                            action.entry,
                            action.values,
                            {},
                            card.href,
                            action.card->card,
                            card.etag});
    ++m_report.cardsChanged;
    m_writes.push_back({BookWrite::Kind::PutCard, action.entry, action.values, std::move(card)});
}

void SyncExecutor::removedCard(const Action& action)
{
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
}

// The card changed on the server after it was read, and is read again: with the same text (only
// its ETag is new) the change is sent again; a card that really changed is settled as the plan
// would have settled it, had the card been read so; a card gone meanwhile gets the entry anew.
void SyncExecutor::settleChangeRace(const Action& action, engine::SyncedCard card)
{
    std::optional<carddav::Card> now = readAgain(action.card->href);
    if (!now) {
        m_report.notices.push_back({SyncNotice::Kind::ChangedHereDeletedThere, action.values.ad});
        std::optional<engine::SyncedCard> made = createCard(action.entry, action.values);
        m_writes.push_back(
            made ? BookWrite{BookWrite::Kind::PutCard, action.entry, action.values, std::move(made)}
                 : BookWrite{BookWrite::Kind::DropCard, action.entry, {}, {}});
        return;
    }
    std::optional<exchange::CardEntry> there = readableEntry(*now);
    if (!there)
        return leaveRace(action);
    if (now->data != action.card->card)
        return settleBothChanged(action, *now, *there);
    try {
        card.etag = m_remote.update(card.href, now->etag, card.card);
    } catch (const carddav::CardDavError& error) {
        if (error.kind() != carddav::CardDavError::Kind::ChangedOnServer)
            throw;
        return leaveRace(action);
    }
    changedCard(action, std::move(card));
}

// The rule for a person changed on both sides: the card wins, and the book's version is kept as
// a numbered copy unless it is the same person.
void SyncExecutor::settleBothChanged(const Action& action, const carddav::Card& card,
                                     const exchange::CardEntry& there)
{
    const EntryValues& here = action.values;
    const EntryValues theirs = valuesOf(there.contact);
    if (!samePerson(here, theirs)) {
        EntryValues copy = here;
        copy.ad = freeCopyName(here.ad);
        m_report.notices.push_back({SyncNotice::Kind::ChangedOnBothSides, here.ad, {}, copy.ad});
        m_writes.push_back({BookWrite::Kind::PutEntry, 0, copy, createCard(-action.entry, copy)});
    }
    engine::SyncedCard state{action.entry, card.href, there.uid,
                             card.etag,    card.data, theirs.row()};
    if (here == theirs) {
        m_writes.push_back({BookWrite::Kind::PutCard, action.entry, here, std::move(state)});
        return;
    }
    m_writes.push_back({BookWrite::Kind::PutEntry, action.entry, theirs, std::move(state), here});
}

// The card of an entry deleted here changed on the server meanwhile: the same text (a new ETag
// only) is deleted again; a card that really changed brings the entry back as the card has it.
void SyncExecutor::settleRemovalRace(const Action& action)
{
    std::optional<carddav::Card> now = readAgain(action.card->href);
    if (!now) {
        m_writes.push_back({BookWrite::Kind::DropCard, action.entry, {}, {}});
        return;
    }
    std::optional<exchange::CardEntry> there = readableEntry(*now);
    if (!there)
        return leaveRace(action);
    if (now->data == action.card->card) {
        try {
            m_remote.remove(action.card->href, now->etag);
        } catch (const carddav::CardDavError& error) {
            if (error.kind() != carddav::CardDavError::Kind::ChangedOnServer)
                throw;
            return leaveRace(action);
        }
        return removedCard(action);
    }
    const EntryValues theirs = valuesOf(there->contact);
    m_report.notices.push_back({SyncNotice::Kind::DeletedHereChangedThere, theirs.ad});
    m_writes.push_back({BookWrite::Kind::DropCard, action.entry, {}, {}});
    m_writes.push_back(
        {BookWrite::Kind::PutEntry, 0, theirs,
         engine::SyncedCard{0, now->href, there->uid, now->etag, now->data, theirs.row()}});
}

// The card as the server has it now; nullopt when it is gone.
std::optional<carddav::Card> SyncExecutor::readAgain(const std::string& href)
{
    std::vector<carddav::Card> cards = m_remote.fetch({href});
    if (cards.empty())
        return std::nullopt;
    return std::move(cards.front());
}

// The card's entry, if the sync can take the card: else it is left for the next sync, whose
// plan skips it with a notice naming it.
std::optional<exchange::CardEntry> SyncExecutor::readableEntry(const carddav::Card& card)
{
    if (card.tooLarge || !carddav::AddressBook::isUsableEtag(card.etag))
        return std::nullopt;
    try {
        return exchange::CardEdit::entryOf(card.data, card.href);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A first name for the book's version of a person, free in the book and among the entries this
// sync adds.
std::string SyncExecutor::freeCopyName(const std::string& ad)
{
    for (std::size_t number = 2;; ++number) {
        std::string candidate = exchange::numberedName(ad, number);
        const bool added = std::any_of(m_writes.begin(), m_writes.end(), [&](const BookWrite& w) {
            return w.kind == BookWrite::Kind::PutEntry && w.values.ad == candidate;
        });
        if (!added && !m_book.byKey(candidate))
            return candidate;
    }
}

// The card could not be read again or changed once more: the next sync lists the whole address
// book, whatever the token said, and sees both changes. A token alone might never tell of the
// removal of a card that an earlier sync made after reading it.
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

// A new card for the entry, not yet sent; nullopt when a card cannot hold its first name.
std::optional<engine::SyncedCard> SyncExecutor::newCard(std::int64_t uidEntry,
                                                        const EntryValues& values)
{
    if (!exchange::CardEdit::isWritable(values.ad)) {
        m_report.notices.push_back({SyncNotice::Kind::FirstNameNotWritable, values.ad});
        return std::nullopt;
    }
    engine::SyncedCard card;
    card.uid = exchange::EntryUid::make(m_remote.url(), uidEntry, values.ad);
    std::vector<std::string> leftOut;
    card.card = exchange::CardEdit::newCard(card.uid, contactOf(values), &leftOut);
    noteLeftOut(values.ad, leftOut);
    card.values = values.row();
    return card;
}

std::optional<engine::SyncedCard> SyncExecutor::createCard(std::int64_t uidEntry,
                                                           const EntryValues& values)
{
    std::optional<engine::SyncedCard> card = newCard(uidEntry, values);
    if (!card)
        return std::nullopt;
    const carddav::CardWrite write{
        carddav::CardWrite::Kind::Create, card->uid + ".vcf", {}, card->card};
    return madeCard(*card, m_remote.write({write}).front());
}

// The new card as the server made it; a card already at its name (made by a sync that was cut
// before it could write the book) is taken as the entry's.
engine::SyncedCard SyncExecutor::madeCard(engine::SyncedCard card,
                                          const carddav::CardWritten& outcome)
{
    if (failedWith(outcome, carddav::CardDavError::Kind::AlreadyExists))
        return cardThere(std::move(card));
    card.href = outcome.card.href;
    card.etag = outcome.card.etag;
    m_sent[card.href] = card.etag;
    ++m_report.cardsAdded;
    return card;
}

engine::SyncedCard SyncExecutor::cardThere(engine::SyncedCard card)
{
    const std::string resource = card.uid + ".vcf";
    std::vector<carddav::Card> there = m_remote.fetch({m_remote.hrefFor(resource)});
    const EntryValues values = EntryValues::ofRow(card.values);
    if (there.empty())
        throw SyncFailed({SyncNotice::Kind::NewCardRefused, values.ad, {}, resource});
    if (there.front().tooLarge)
        throw SyncFailed(
            {SyncNotice::Kind::NewCardPlaceTaken, values.ad, there.front().href, resource});
    card.href = there.front().href;
    card.etag = there.front().etag;
    card.card = there.front().data;
    const exchange::CardEdit edit(card.card, card.href);
    if (!edit.entry() || valuesOf(edit.entry()->contact) != values) {
        card.card = edit.applied(contactOf(values));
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
    if (m_plan.syncCollectionRefused)
        m_ledger.setSetting(SyncPlanner::kRefusedSetting, *m_plan.syncCollectionRefused);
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
