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

} // namespace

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
            carddav::CardEdit::applied(card.card, contactOf(action.values), card.href, &leftOut);
        noteLeftOut(action.values[0], leftOut);
        card.values = action.values;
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
        m_report.notices.push_back(quotedName(action.values[0]) +
                                   " was changed here and deleted on the server: it is sent "
                                   "again as a new card");
        std::optional<engine::SyncedCard> made = createCard(action.entry, action.values);
        m_writes.push_back(
            made ? BookWrite{BookWrite::Kind::PutCard, action.entry, action.values, std::move(made)}
                 : BookWrite{BookWrite::Kind::DropCard, action.entry, {}, {}});
        return;
    }
    std::optional<carddav::CardEntry> there = readableEntry(*now);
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
                                     const carddav::CardEntry& there)
{
    const Values& here = action.values;
    const Values theirs = valuesOf(there.contact);
    if (!samePerson(here, theirs)) {
        Values copy = here;
        copy[0] = freeCopyName(here[0]);
        m_report.notices.push_back(quotedName(here[0]) +
                                   " changed on both sides: the server's card is kept, and this "
                                   "book's version as " +
                                   quotedName(copy[0]));
        m_writes.push_back({BookWrite::Kind::PutEntry, 0, copy, createCard(-action.entry, copy)});
    }
    engine::SyncedCard state{action.entry, card.href, there.uid, card.etag, card.data, theirs};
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
    std::optional<carddav::CardEntry> there = readableEntry(*now);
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
    const Values theirs = valuesOf(there->contact);
    m_report.notices.push_back(quotedName(theirs[0]) +
                               " was deleted here and changed on the server: it is back");
    m_writes.push_back({BookWrite::Kind::DropCard, action.entry, {}, {}});
    m_writes.push_back(
        {BookWrite::Kind::PutEntry, 0, theirs,
         engine::SyncedCard{0, now->href, there->uid, now->etag, now->data, theirs}});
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
std::optional<carddav::CardEntry> SyncExecutor::readableEntry(const carddav::Card& card)
{
    if (card.tooLarge || !carddav::AddressBook::isUsableEtag(card.etag))
        return std::nullopt;
    try {
        return carddav::CardEdit::entryOf(card.data, card.href);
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
            return w.kind == BookWrite::Kind::PutEntry && w.values[0] == candidate;
        });
        if (!added && !m_book.byKey(candidate))
            return candidate;
    }
}

// The card could not be read again or changed once more: the next sync sees both changes.
void SyncExecutor::leaveRace(const Action& action)
{
    m_report.notices.push_back("left " + quotedName(action.values[0]) +
                               " for the next sync: its card " + action.card->href +
                               " changed on the server while this sync ran");
    m_plan.holdToken = true;
    m_plan.keep.push_back(action.entry);
}

// A new card for the entry, not yet sent; nullopt when a card cannot hold its first name.
std::optional<engine::SyncedCard> SyncExecutor::newCard(std::int64_t uidEntry, const Values& values)
{
    if (!carddav::CardEdit::isWritable(values[0])) {
        m_report.notices.push_back(quotedName(values[0]) +
                                   " is not sent: a card cannot hold its first name");
        return std::nullopt;
    }
    engine::SyncedCard card;
    card.uid = exchange::EntryUid::make(m_remote.url(), uidEntry, values[0]);
    std::vector<std::string> leftOut;
    card.card = carddav::CardEdit::newCard(card.uid, contactOf(values), &leftOut);
    noteLeftOut(values[0], leftOut);
    card.values = values;
    return card;
}

std::optional<engine::SyncedCard> SyncExecutor::createCard(std::int64_t uidEntry,
                                                           const Values& values)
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
    ++m_report.cardsAdded;
    return card;
}

engine::SyncedCard SyncExecutor::cardThere(engine::SyncedCard card)
{
    const std::string resource = card.uid + ".vcf";
    std::vector<carddav::Card> there = m_remote.fetch({m_remote.hrefFor(resource)});
    if (there.empty())
        throw std::runtime_error("the server refused the new card " + resource);
    if (there.front().tooLarge)
        throw std::runtime_error("the server holds a card too large to read at " +
                                 there.front().href + ", where the new card " + resource +
                                 " was to go");
    const Values values = card.values;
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
