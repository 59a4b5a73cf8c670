#include "SyncPlanner.h"

#include "CardDavError.h"
#include "CardEdit.h"
#include "DuplicatePolicy.h"
#include "EngineError.h"
#include "ExchangeError.h"
#include "LedgerText.h"
#include "PhoneNumberKey.h"
#include "Store.h"
#include "SyncFailed.h"
#include "SyncLedger.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <future>
#include <stdexcept>

namespace cardsync {
namespace {

engine::SyncedCard stateOf(std::int64_t entry, const carddav::Card& card, const std::string& uid,
                           const EntryValues& values)
{
    return {entry, card.href, uid, card.etag, card.data, values.row()};
}

} // namespace

SyncPlanner::SyncPlanner(engine::Store& book, carddav::CardCollection& addressBook,
                         engine::SyncLedger& ledger)
    : m_book(book), m_remote(addressBook), m_ledger(ledger)
{
}

SyncPlan SyncPlanner::plan()
{
    requireBoundHere();
    readSkippedBefore();
    const std::string token = m_ledger.setting("token");
    m_refusedBefore = m_ledger.setting(kRefusedSetting);
    // The book is read while the server makes its answer, which on a large address book takes
    // the server longer than the book takes to read. The two share nothing until the book is
    // read: a listing's cards are then compared with it as they come.
    std::future<void> book = std::async(std::launch::async, [this] { readBook(); });
    std::exception_ptr unanswered;
    try {
        listAddressBook(token, book);
    } catch (...) {
        unanswered = std::current_exception();
    }
    book.get();
    if (unanswered)
        std::rethrow_exception(unanswered);
    fetchChangedThere();
    settleRemoteChanges();
    settleLocalChanges();
    return std::move(m_plan);
}

void SyncPlanner::add(Kind kind, std::int64_t entry, EntryValues values,
                      std::optional<engine::SyncedCard> card)
{
    m_plan.actions.push_back({kind, entry, std::move(values), {}, std::move(card)});
}

void SyncPlanner::addChange(std::int64_t entry, EntryValues there, engine::SyncedCard card)
{
    m_plan.actions.push_back(
        {Kind::ChangeEntry, entry, std::move(there), m_rows.at(entry), std::move(card)});
}

void SyncPlanner::requireBoundHere()
{
    const std::string syncedWith = m_ledger.setting("url");
    if (!syncedWith.empty() && syncedWith != m_remote.url())
        throw SyncFailed({Notice::BoundToAnotherAddressBook, {}, syncedWith, m_remote.url()});
}

void SyncPlanner::readBook()
{
    for (std::int64_t entry : m_ledger.changedEntries(m_plan.logEnd))
        m_logged.insert(entry);
    std::vector<engine::SyncedCard> cards = m_ledger.cards();
    m_cards.reserve(cards.size());
    m_byHref.reserve(cards.size());
    m_byUid.reserve(cards.size());
    for (engine::SyncedCard& card : cards) {
        const std::int64_t entry = card.entry;
        const engine::SyncedCard& kept = m_cards.emplace(entry, std::move(card)).first->second;
        m_byHref[kept.href] = {&kept};
        m_byUid[kept.uid] = entry;
    }
    m_plan.syncedEntries = m_cards.size();
    m_book.scan([&](const engine::Row& row) {
        const EntryValues& values =
            m_rows.emplace(row.id, EntryValues::ofRow(row.values)).first->second;
        m_byFirstName[values.ad] = row.id;
    });
    for (const auto& [entry, values] : m_rows) {
        if (!m_cards.contains(entry))
            m_unsynced.insert(entry);
    }
    for (std::int64_t entry : m_logged) {
        auto card = m_cards.find(entry);
        if (card == m_cards.end())
            continue;
        auto row = m_rows.find(entry);
        if (row == m_rows.end())
            m_deletedHere.insert(entry);
        else if (row->second != EntryValues::ofRow(card->second.values))
            m_changedHere.insert(entry);
    }
}

// What changed there since the token, or, when the server no longer knows it (or there is
// none), every card there is.
void SyncPlanner::listAddressBook(const std::string& token, const std::future<void>& book)
{
    std::optional<carddav::Changes> delta;
    if (!token.empty())
        delta = m_remote.changesSince(token);
    m_listedWhole = !delta;
    if (delta) {
        m_changedThere = std::move(delta->changed);
        m_removedThere = std::move(delta->removed);
        m_plan.newToken = delta->syncToken;
    } else {
        listEveryCard(book);
    }
}

// Every card there is, and the sync token that goes with them: a sync-collection report from
// no token (Radicale answers it several times faster than a listing), else, from a server that
// refuses the report or did so lately, a listing of the cards and their ETags, each compared
// with the book as it comes.
void SyncPlanner::listEveryCard(const std::future<void>& book)
{
    if (!refusedLately() && askEverything())
        return;
    m_plan.newToken.clear();
    m_remote.eachCard([&](carddav::CardRef&& ref) {
        // A book that could not be read fails the sync once the listing is done.
        book.wait();
        takeListed(std::move(ref));
    });
}

bool SyncPlanner::refusedLately() const
{
    std::int64_t refused = 0;
    const char* end = m_refusedBefore.data() + m_refusedBefore.size();
    if (m_refusedBefore.empty() || std::from_chars(m_refusedBefore.data(), end, refused).ptr != end)
        return false;
    const std::int64_t now = std::time(nullptr);
    return refused <= now && now - refused < kRefusalKeptSeconds;
}

// The sync-collection report from no token; false when the server refuses it, which is noted.
bool SyncPlanner::askEverything()
{
    try {
        if (std::optional<carddav::Changes> everything = m_remote.changesSince("")) {
            m_plan.newToken = everything->syncToken;
            m_changedThere = std::move(everything->changed);
            if (!m_refusedBefore.empty())
                m_plan.syncCollectionRefused = "";
            return true;
        }
    } catch (const carddav::CardDavError& error) {
        if (error.kind() != carddav::CardDavError::Kind::Http)
            throw;
    }
    m_plan.syncCollectionRefused = std::to_string(std::time(nullptr));
    return false;
}

// The card is fetched when it is new or its ETag is not the one the ledger knows.
void SyncPlanner::takeListed(carddav::CardRef&& ref)
{
    auto known = m_byHref.find(ref.href);
    if (known != m_byHref.end())
        known->second.listed = true;
    if (!isTakenRef(ref))
        return;
    if (known == m_byHref.end() || known->second.card->etag != ref.etag) {
        m_listedEtags[ref.href] = ref.etag;
        m_toFetch.push_back(std::move(ref.href));
    }
}

// The changed cards, and, from a whole listing, the removed cards: the ledger's that were not
// listed.
void SyncPlanner::fetchChangedThere()
{
    for (carddav::CardRef& ref : m_changedThere)
        takeListed(std::move(ref));
    if (m_listedWhole) {
        for (const auto& [href, known] : m_byHref) {
            if (!known.listed)
                m_removedThere.emplace_back(href);
        }
        std::sort(m_removedThere.begin(), m_removedThere.end());
    }
    for (carddav::Card& card : m_remote.fetch(m_toFetch)) {
        if (isTakenCard(card))
            m_fetched.push_back(std::move(card));
    }
}

// A listed card is fetched only when it lies in the collection and has an ETag that can be
// sent back; one that does not is skipped, never taken for a removal.
bool SyncPlanner::isTakenRef(const carddav::CardRef& ref)
{
    if (!m_remote.holds(ref.href)) {
        skip(ref.href, ref.etag, Notice::CardOutsideCollection);
        return false;
    }
    if (!carddav::AddressBook::isUsableEtag(ref.etag)) {
        skip(ref.href, ref.etag, Notice::CardEtagUnusable);
        return false;
    }
    return true;
}

bool SyncPlanner::isTakenCard(const carddav::Card& card)
{
    if (card.tooLarge) {
        skip(card.href, m_listedEtags[card.href], Notice::CardAnswerTooLarge);
        return false;
    }
    if (!carddav::AddressBook::isUsableEtag(card.etag)) {
        skip(card.href, card.etag, Notice::CardEtagUnusable);
        return false;
    }
    if (card.data.size() > carddav::AddressBook::kMaxCardBytes) {
        skip(card.href, card.etag, Notice::CardTooLarge);
        return false;
    }
    return true;
}

// A card skipped as its href and ETag, on one line whatever they hold.
std::string SyncPlanner::skipKey(const std::string& href, const std::string& etag)
{
    return LedgerText::field(href) + '\t' + LedgerText::field(etag);
}

void SyncPlanner::readSkippedBefore()
{
    const std::string text = m_ledger.setting(kSkippedSetting);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        m_skippedBefore.insert(text.substr(start, end - start));
        start = end + 1;
    }
}

// A card the last sync skipped and told of, unchanged since, is skipped without a word: the
// timer's syncs would otherwise repeat the notice every quarter of an hour.
void SyncPlanner::skip(const std::string& href, const std::string& etag, SyncNotice::Kind why,
                       std::string detail)
{
    const std::string key = skipKey(href, etag);
    if (!m_skippedBefore.contains(key))
        m_plan.notices.push_back({why, {}, href, std::move(detail)});
    m_plan.skippedCards += key + '\n';
    m_plan.holdToken = true;
}

std::optional<exchange::CardEntry> SyncPlanner::entryOf(const carddav::Card& card)
{
    try {
        std::optional<exchange::CardEntry> entry =
            exchange::CardEdit::entryOf(card.data, card.href);
        if (!entry)
            skip(card.href, card.etag, Notice::CardNameless);
        return entry;
    } catch (const exchange::ExchangeError& error) {
        skip(card.href, card.etag, Notice::CardUnreadable, error.what());
        return std::nullopt;
    }
}

// Whether someone is editing the entry now: then it is left for the next sync.
bool SyncPlanner::beingEdited(std::int64_t entry)
{
    try {
        m_book.lockRecord(entry);
    } catch (const engine::EngineError& error) {
        if (error.status() != engine::Status::RecordLocked)
            throw;
        m_plan.notices.push_back({Notice::EntryBeingEdited, m_rows.at(entry).ad});
        m_plan.holdToken = true;
        m_plan.keep.push_back(entry);
        return true;
    }
    m_book.unlockRecord(entry);
    return false;
}

void SyncPlanner::settleRemoteChanges()
{
    const std::set<std::string> removed(m_removedThere.begin(), m_removedThere.end());
    for (const carddav::Card& card : m_fetched) {
        std::optional<exchange::CardEntry> entry = entryOf(card);
        if (!entry)
            continue;
        if (std::optional<std::int64_t> synced = syncedEntryOf(card, *entry, removed))
            settleChangedCard(*synced, card, *entry);
        else
            settleNewCard(card, *entry);
    }
    for (const std::string& href : m_removedThere) {
        auto known = m_byHref.find(href);
        if (known != m_byHref.end() && !m_settled.contains(known->second.card->entry))
            settleRemovedCard(known->second.card->entry);
    }
}

// The entry a card is the card of: the one synced with its href, else the one whose card of the
// same UID is gone from its href (the card moved). A second card with the UID of a card that is
// still there is a card of its own, so that it never takes the other's place.
std::optional<std::int64_t> SyncPlanner::syncedEntryOf(const carddav::Card& card,
                                                       const exchange::CardEntry& entry,
                                                       const std::set<std::string>& removed)
{
    if (auto known = m_byHref.find(card.href); known != m_byHref.end())
        return known->second.card->entry;
    auto byUid = m_byUid.find(entry.uid);
    if (entry.uid.empty() || byUid == m_byUid.end() || m_settled.contains(byUid->second) ||
        !removed.contains(m_cards.at(byUid->second).href))
        return std::nullopt;
    return byUid->second;
}

void SyncPlanner::settleChangedCard(std::int64_t entry, const carddav::Card& card,
                                    const exchange::CardEntry& cardEntry)
{
    const EntryValues there = valuesOf(cardEntry.contact);
    m_settled.insert(entry);
    if (m_deletedHere.contains(entry)) {
        m_plan.notices.push_back({Notice::DeletedHereChangedThere, there.ad});
        add(Kind::ForgetCard, entry, EntryValues::ofRow(m_cards.at(entry).values));
        add(Kind::AddEntry, 0, there, stateOf(0, card, cardEntry.uid, there));
        return;
    }
    if (beingEdited(entry))
        return;
    const EntryValues& here = m_rows.at(entry);
    if (m_changedHere.contains(entry) && !samePerson(here, there)) {
        const std::string copy = keepAsNumberedCopy(entry, here);
        m_plan.notices.push_back({Notice::ChangedOnBothSides, here.ad, {}, copy});
    }
    if (here == there) {
        add(Kind::RecordCard, entry, here, stateOf(entry, card, cardEntry.uid, here));
        return;
    }
    addChange(entry, there, stateOf(entry, card, cardEntry.uid, there));
}

void SyncPlanner::settleNewCard(const carddav::Card& card, const exchange::CardEntry& cardEntry)
{
    EntryValues there = valuesOf(cardEntry.contact);
    auto named = m_byFirstName.find(there.ad);
    if (named != m_byFirstName.end() && m_unsynced.contains(named->second)) {
        // The first sync's pairing: the same first name is the same person.
        const std::int64_t entry = named->second;
        m_unsynced.erase(entry);
        m_settled.insert(entry);
        if (beingEdited(entry))
            return;
        const EntryValues& here = m_rows.at(entry);
        if (samePerson(here, there)) {
            add(Kind::RecordCard, entry, here, stateOf(entry, card, cardEntry.uid, here));
            return;
        }
        const std::string copy = keepAsNumberedCopy(entry, here);
        m_plan.notices.push_back({Notice::DiffersAtFirstSync, here.ad, {}, copy});
        addChange(entry, there, stateOf(entry, card, cardEntry.uid, there));
        return;
    }
    if (named != m_byFirstName.end() || m_namesTaken.contains(there.ad)) {
        const std::string numbered = freeNumberedName(there.ad);
        m_plan.notices.push_back(
            {Notice::CardNamedLikeAnotherEntry, there.ad, card.href, numbered});
        there.ad = numbered;
    }
    m_namesTaken.insert(there.ad);
    add(Kind::AddEntry, 0, there, stateOf(0, card, cardEntry.uid, there));
}

void SyncPlanner::settleRemovedCard(std::int64_t entry)
{
    m_settled.insert(entry);
    const EntryValues synced = EntryValues::ofRow(m_cards.at(entry).values);
    if (m_deletedHere.contains(entry)) {
        add(Kind::ForgetCard, entry, synced);
        return;
    }
    if (m_changedHere.contains(entry)) {
        // A change made here outweighs the deletion there: the entry gets a new card.
        m_plan.notices.push_back({Notice::ChangedHereDeletedThere, m_rows.at(entry).ad});
        add(Kind::ForgetCard, entry, synced);
        m_unsynced.insert(entry);
        return;
    }
    if (beingEdited(entry))
        return;
    add(Kind::RemoveEntry, entry, m_rows.at(entry));
}

// The book's version of a person whose card won, as a new entry with a numbered first name and
// a card of its own.
std::string SyncPlanner::keepAsNumberedCopy(std::int64_t entry, EntryValues values)
{
    values.ad = freeNumberedName(values.ad);
    m_namesTaken.insert(values.ad);
    std::string name = values.ad;
    add(Kind::KeepCopy, entry, std::move(values));
    return name;
}

std::string SyncPlanner::freeNumberedName(const std::string& ad)
{
    for (std::size_t number = 2;; ++number) {
        std::string candidate = exchange::numberedName(ad, number);
        if (!m_byFirstName.contains(candidate) && !m_namesTaken.contains(candidate))
            return candidate;
    }
}

void SyncPlanner::settleLocalChanges()
{
    for (std::int64_t entry : m_changedHere) {
        if (!m_settled.contains(entry))
            add(Kind::ChangeCard, entry, m_rows.at(entry), m_cards.at(entry));
    }
    for (std::int64_t entry : m_deletedHere) {
        if (!m_settled.contains(entry))
            add(Kind::DeleteCard, entry, EntryValues::ofRow(m_cards.at(entry).values),
                m_cards.at(entry));
    }
    for (std::int64_t entry : m_unsynced) {
        const EntryValues& values = m_rows.at(entry);
        if (exchange::CardEdit::isWritable(values.ad))
            add(Kind::SendCard, entry, values);
        else
            leaveUnsent(entry, values.ad);
    }
}

// An entry whose first name no card can hold stays in the book only. Like a skipped card, it is
// told of once, and again only when its first name changes, not at every timer's sync; it is
// kept among the skipped cards under a key no href can have.
void SyncPlanner::leaveUnsent(std::int64_t entry, const std::string& ad)
{
    const std::string key = skipKey("#" + std::to_string(entry), ad);
    if (!m_skippedBefore.contains(key))
        m_plan.notices.push_back({Notice::FirstNameNotWritable, ad});
    m_plan.skippedCards += key + '\n';
}

} // namespace cardsync
