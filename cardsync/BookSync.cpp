#include "BookSync.h"

#include "AddressBook.h"
#include "CardDavError.h"
#include "CardEdit.h"
#include "DuplicatePolicy.h"
#include "EngineError.h"
#include "ExchangeError.h"
#include "PhoneNumberKey.h"
#include "Store.h"
#include "SyncLedger.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

namespace cardsync {
namespace {

using Values = std::vector<std::string>; // AD, SOYAD, TELEFON1, TELEFON2

Values valuesOf(const exchange::Contact& contact)
{
    return {contact.ad, contact.soyad, contact.telefon1, contact.telefon2};
}

exchange::Contact contactOf(const Values& values)
{
    exchange::Contact contact;
    contact.ad = values[0];
    contact.soyad = values[1];
    contact.telefon1 = values[2];
    contact.telefon2 = values[3];
    return contact;
}

// The same person with the same numbers, however the numbers are written.
bool samePerson(const Values& a, const Values& b)
{
    return a[0] == b[0] && a[1] == b[1] &&
           engine::phoneNumberKey(a[2]) == engine::phoneNumberKey(b[2]) &&
           engine::phoneNumberKey(a[3]) == engine::phoneNumberKey(b[3]);
}

// A card's UID made from the address book and the entry's id and first name: the same entry
// gets the same UID, and so the same resource name, when a cut sync is run again.
std::string uidFor(const std::string& url, std::int64_t entry, const std::string& ad)
{
    const std::string text = url + '\n' + std::to_string(entry) + '\n' + ad;
    std::uint64_t a = 14695981039346656037ull, b = 1099511628211ull * 31;
    for (unsigned char c : text) {
        a = (a ^ c) * 1099511628211ull;
        b = (b ^ c) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
    }
    char hex[33];
    std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    std::string h(hex);
    return "pelinta-" + h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" +
           h.substr(16, 4) + "-" + h.substr(20, 12);
}

std::string quotedName(const std::string& ad)
{
    return "\"" + ad + "\"";
}

} // namespace

std::string SyncReport::line() const
{
    return std::to_string(cardsAdded) + " cards added, " + std::to_string(cardsChanged) +
           " changed, " + std::to_string(cardsRemoved) + " removed; " +
           std::to_string(entriesAdded) + " entries added, " + std::to_string(entriesChanged) +
           " changed, " + std::to_string(entriesRemoved) + " removed";
}

// One sync: what is read at the start, what was done on the server, and what the book is to get.
class BookSync::Run {
public:
    Run(engine::Store& book, carddav::AddressBook& addressBook)
        : m_book(book), m_remote(addressBook), m_ledger(book.syncLedger())
    {
    }

    SyncReport run()
    {
        readBook();
        readAddressBook();
        settleRemoteChanges();
        sendLocalChanges();
        writeBook();
        return std::move(m_report);
    }

private:
    // What the book gets at the end: an entry written (id 0: added) with its card's state, or
    // removed, or only the state of its card changed.
    struct BookWrite {
        enum class Kind { PutEntry, RemoveEntry, PutCard, DropCard } kind;
        std::int64_t entry = 0;
        Values values;
        std::optional<engine::SyncedCard> card;
        std::string notice; // said when the write cannot be made now
    };

    void readBook()
    {
        const std::string syncedWith = m_ledger->setting("url");
        if (!syncedWith.empty() && syncedWith != m_remote.url())
            throw std::runtime_error("the phone book is synced with " + syncedWith + ", not " +
                                     m_remote.url());
        for (std::int64_t entry : m_ledger->changedEntries(m_logEnd))
            m_logged.insert(entry);
        for (engine::SyncedCard& card : m_ledger->cards()) {
            m_byHref[card.href] = card.entry;
            m_byUid[card.uid] = card.entry;
            m_cards.emplace(card.entry, std::move(card));
        }
        m_book.scan([&](const engine::Row& row) {
            Values values(row.values.begin(), row.values.begin() + 4);
            m_byFirstName[values[0]] = row.id;
            m_rows.emplace(row.id, std::move(values));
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
            else if (row->second != card->second.values)
                m_changedHere.insert(entry);
        }
    }

    void readAddressBook()
    {
        std::vector<carddav::CardRef> changed;
        std::optional<carddav::Changes> delta;
        if (std::string token = m_ledger->setting("token"); !token.empty())
            delta = m_remote.changesSince(token);
        if (delta) {
            changed = std::move(delta->changed);
            m_removedThere = std::move(delta->removed);
            m_newToken = delta->syncToken;
        } else {
            std::set<std::string> listed;
            for (carddav::CardRef& ref : everyCard()) {
                listed.insert(ref.href);
                changed.push_back(std::move(ref));
            }
            for (const auto& [href, entry] : m_byHref) {
                if (!listed.contains(href))
                    m_removedThere.push_back(href);
            }
        }
        std::vector<std::string> toFetch;
        for (const carddav::CardRef& ref : changed) {
            auto entry = m_byHref.find(ref.href);
            if (entry == m_byHref.end() || m_cards.at(entry->second).etag != ref.etag)
                toFetch.push_back(ref.href);
        }
        m_fetched = m_remote.fetch(toFetch);
    }

    // Every card there is, and the sync token that goes with them: a sync-collection report from
    // no token (Radicale answers it several times faster than a listing), else, from a server
    // that refuses the report, a listing of the cards and their ETags.
    std::vector<carddav::CardRef> everyCard()
    {
        try {
            if (std::optional<carddav::Changes> everything = m_remote.changesSince("")) {
                m_newToken = everything->syncToken;
                return std::move(everything->changed);
            }
        } catch (const carddav::CardDavError& error) {
            if (error.kind() != carddav::CardDavError::Kind::Http)
                throw;
        }
        m_newToken.clear();
        return m_remote.list();
    }

    std::optional<carddav::CardEntry> entryOf(const carddav::Card& card)
    {
        try {
            std::optional<carddav::CardEntry> entry =
                carddav::CardEdit::entryOf(card.data, card.href);
            if (!entry)
                m_report.notices.push_back("skipped " + card.href + ": the card has no name");
            return entry;
        } catch (const exchange::ExchangeError& error) {
            m_report.notices.push_back("skipped " + card.href + ": " + error.what());
            return std::nullopt;
        }
    }

    engine::SyncedCard stateOf(std::int64_t entry, const carddav::Card& card,
                               const std::string& uid, const Values& values)
    {
        return {entry, card.href, uid, card.etag, card.data, values};
    }

    // Whether someone is editing the entry now: then it is left for the next sync.
    bool beingEdited(std::int64_t entry)
    {
        try {
            m_book.lockRecord(entry);
        } catch (const engine::EngineError& error) {
            if (error.status() != engine::Status::RecordLocked)
                throw;
            m_report.notices.push_back("left " + quotedName(m_rows.at(entry)[0]) +
                                       " for the next sync: it is being edited");
            m_holdToken = true;
            m_keep.push_back(entry);
            return true;
        }
        m_book.unlockRecord(entry);
        return false;
    }

    void settleRemoteChanges()
    {
        for (const carddav::Card& card : m_fetched) {
            std::optional<carddav::CardEntry> entry = entryOf(card);
            if (!entry)
                continue;
            auto known = m_byHref.find(card.href);
            std::optional<std::int64_t> synced;
            if (known != m_byHref.end())
                synced = known->second;
            else if (auto byUid = m_byUid.find(entry->uid);
                     !entry->uid.empty() && byUid != m_byUid.end())
                synced = byUid->second;
            if (synced)
                settleChangedCard(*synced, card, *entry);
            else
                settleNewCard(card, *entry);
        }
        for (const std::string& href : m_removedThere) {
            auto known = m_byHref.find(href);
            if (known != m_byHref.end())
                settleRemovedCard(known->second);
        }
    }

    void settleChangedCard(std::int64_t entry, const carddav::Card& card,
                           const carddav::CardEntry& cardEntry)
    {
        const Values there = valuesOf(cardEntry.contact);
        m_settled.insert(entry);
        if (m_deletedHere.contains(entry)) {
            m_report.notices.push_back(quotedName(there[0]) +
                                       " was deleted here and changed on the server: it is back");
            m_writes.push_back({BookWrite::Kind::DropCard, entry, {}, {}, {}});
            m_writes.push_back(
                {BookWrite::Kind::PutEntry, 0, there, stateOf(0, card, cardEntry.uid, there), {}});
            return;
        }
        if (beingEdited(entry))
            return;
        const Values& here = m_rows.at(entry);
        if (m_changedHere.contains(entry) && !samePerson(here, there)) {
            m_report.notices.push_back(quotedName(here[0]) +
                                       " changed on both sides: the server's card is kept, and "
                                       "this book's version as an entry of its own");
            keepAsNumberedCopy(entry, here);
        }
        if (here == there) {
            m_writes.push_back({BookWrite::Kind::PutCard,
                                entry,
                                here,
                                stateOf(entry, card, cardEntry.uid, here),
                                {}});
            return;
        }
        m_writes.push_back({BookWrite::Kind::PutEntry,
                            entry,
                            there,
                            stateOf(entry, card, cardEntry.uid, there),
                            {}});
    }

    void settleNewCard(const carddav::Card& card, const carddav::CardEntry& cardEntry)
    {
        Values there = valuesOf(cardEntry.contact);
        auto named = m_byFirstName.find(there[0]);
        if (named != m_byFirstName.end() && m_unsynced.contains(named->second)) {
            // The first sync's pairing: the same first name is the same person.
            const std::int64_t entry = named->second;
            m_unsynced.erase(entry);
            m_settled.insert(entry);
            if (beingEdited(entry))
                return;
            const Values& here = m_rows.at(entry);
            if (samePerson(here, there)) {
                m_writes.push_back({BookWrite::Kind::PutCard,
                                    entry,
                                    here,
                                    stateOf(entry, card, cardEntry.uid, here),
                                    {}});
                return;
            }
            m_report.notices.push_back(quotedName(here[0]) +
                                       " differs in this book and on the server: the server's card "
                                       "is kept, and this book's version as an entry of its own");
            keepAsNumberedCopy(entry, here);
            m_writes.push_back({BookWrite::Kind::PutEntry,
                                entry,
                                there,
                                stateOf(entry, card, cardEntry.uid, there),
                                {}});
            return;
        }
        if (named != m_byFirstName.end() || m_namesTaken.contains(there[0])) {
            const std::string numbered = freeNumberedName(there[0]);
            m_report.notices.push_back("the card " + card.href + " is named " +
                                       quotedName(there[0]) + " like another entry: added as " +
                                       quotedName(numbered));
            there[0] = numbered;
        }
        m_namesTaken.insert(there[0]);
        m_writes.push_back(
            {BookWrite::Kind::PutEntry, 0, there, stateOf(0, card, cardEntry.uid, there), {}});
    }

    void settleRemovedCard(std::int64_t entry)
    {
        m_settled.insert(entry);
        if (m_deletedHere.contains(entry)) {
            m_writes.push_back({BookWrite::Kind::DropCard, entry, {}, {}, {}});
            return;
        }
        if (m_changedHere.contains(entry)) {
            // A change made here outweighs the deletion there: the entry gets a new card.
            m_report.notices.push_back(quotedName(m_rows.at(entry)[0]) +
                                       " was changed here and deleted on the server: it is sent "
                                       "again as a new card");
            m_writes.push_back({BookWrite::Kind::DropCard, entry, {}, {}, {}});
            m_unsynced.insert(entry);
            return;
        }
        if (beingEdited(entry))
            return;
        m_writes.push_back({BookWrite::Kind::RemoveEntry, entry, {}, {}, {}});
    }

    // The book's version of a person whose card won, as a new entry with a numbered first name
    // and a card of its own.
    void keepAsNumberedCopy(std::int64_t entry, Values values)
    {
        values[0] = freeNumberedName(values[0]);
        m_namesTaken.insert(values[0]);
        std::optional<engine::SyncedCard> card = createCard(-entry, values);
        m_writes.push_back({BookWrite::Kind::PutEntry, 0, values, card, {}});
    }

    void noteLeftOut(const std::string& ad, const std::vector<std::string>& fields)
    {
        for (const std::string& field : fields)
            m_report.notices.push_back(quotedName(ad) + ": its " + field +
                                       " holds a control character, which a card cannot hold; "
                                       "it is left out of the card");
    }

    std::string freeNumberedName(const std::string& ad)
    {
        for (std::size_t number = 2;; ++number) {
            std::string candidate = exchange::numberedName(ad, number);
            if (!m_byFirstName.contains(candidate) && !m_namesTaken.contains(candidate))
                return candidate;
        }
    }

    void sendLocalChanges()
    {
        for (std::int64_t entry : m_changedHere) {
            if (!m_settled.contains(entry))
                sendChange(entry);
        }
        for (std::int64_t entry : m_deletedHere) {
            if (!m_settled.contains(entry))
                sendRemoval(entry);
        }
        for (std::int64_t entry : m_unsynced) {
            const Values& values = m_rows.at(entry);
            if (std::optional<engine::SyncedCard> card = createCard(entry, values))
                m_writes.push_back({BookWrite::Kind::PutCard, entry, values, card, {}});
        }
    }

    void sendChange(std::int64_t entry)
    {
        engine::SyncedCard card = m_cards.at(entry);
        const Values& here = m_rows.at(entry);
        try {
            std::vector<std::string> leftOut;
            std::string text =
                carddav::CardEdit::applied(card.card, contactOf(here), card.href, &leftOut);
            noteLeftOut(here[0], leftOut);
            card.etag = m_remote.update(card.href, card.etag, text);
            card.card = std::move(text);
            card.values = here;
            ++m_report.cardsChanged;
            m_writes.push_back({BookWrite::Kind::PutCard, entry, here, card, {}});
        } catch (const carddav::CardDavError& error) {
            if (error.kind() != carddav::CardDavError::Kind::ChangedOnServer)
                throw;
            settleRaceOn(entry, card.href);
        }
    }

    void sendRemoval(std::int64_t entry)
    {
        const engine::SyncedCard& card = m_cards.at(entry);
        try {
            m_remote.remove(card.href, card.etag);
            ++m_report.cardsRemoved;
            m_writes.push_back({BookWrite::Kind::DropCard, entry, {}, {}, {}});
        } catch (const carddav::CardDavError& error) {
            if (error.kind() != carddav::CardDavError::Kind::ChangedOnServer)
                throw;
            settleRaceOn(entry, card.href);
        }
    }

    // The card changed on the server after it was listed: settled as a change made there.
    void settleRaceOn(std::int64_t entry, const std::string& href)
    {
        std::vector<carddav::Card> cards = m_remote.fetch({href});
        if (cards.empty()) {
            settleRemovedCard(entry);
            return;
        }
        if (std::optional<carddav::CardEntry> cardEntry = entryOf(cards.front()))
            settleChangedCard(entry, cards.front(), *cardEntry);
    }

    // A new card for the entry; a card already at its name (made by a sync that was cut
    // before it could write the book) is taken as the entry's.
    std::optional<engine::SyncedCard> createCard(std::int64_t entry, const Values& values)
    {
        engine::SyncedCard card;
        card.uid = uidFor(m_remote.url(), entry, values[0]);
        std::vector<std::string> leftOut;
        card.card = carddav::CardEdit::newCard(card.uid, contactOf(values), &leftOut);
        if (!carddav::CardEdit::isWritable(values[0])) {
            m_report.notices.push_back(quotedName(values[0]) +
                                       " is not sent: a card cannot hold its first name");
            return std::nullopt;
        }
        noteLeftOut(values[0], leftOut);
        card.values = values;
        card.entry = entry;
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
        card.href = there.front().href;
        card.etag = there.front().etag;
        card.card = there.front().data;
        std::optional<carddav::CardEntry> thereEntry = entryOf(there.front());
        if (!thereEntry || valuesOf(thereEntry->contact) != values) {
            card.card = carddav::CardEdit::applied(card.card, contactOf(values), card.href);
            card.etag = m_remote.update(card.href, card.etag, card.card);
        }
        return card;
    }

    void writeBook()
    {
        m_ledger->begin();
        std::set<std::int64_t> changedMeanwhile;
        for (std::int64_t entry : m_ledger->changedAfter(m_logEnd))
            changedMeanwhile.insert(entry);
        for (BookWrite& write : m_writes) {
            if (write.entry > 0 && changedMeanwhile.contains(write.entry) &&
                write.kind != BookWrite::Kind::PutCard) {
                m_report.notices.push_back("left an entry for the next sync: it changed while "
                                           "this sync ran");
                m_holdToken = true;
                continue;
            }
            apply(write);
        }
        m_ledger->setSetting("url", m_remote.url());
        if (!m_holdToken && !m_newToken.empty())
            m_ledger->setSetting("token", m_newToken);
        m_ledger->commit(m_logEnd, m_keep);
    }

    void apply(BookWrite& write)
    {
        switch (write.kind) {
        case BookWrite::Kind::PutEntry:
            if (write.entry > 0) {
                m_book.update(write.entry, write.values);
                ++m_report.entriesChanged;
            } else {
                write.entry = insertEntry(write.values);
                ++m_report.entriesAdded;
            }
            break;
        case BookWrite::Kind::RemoveEntry:
            m_book.remove(write.entry);
            m_ledger->dropCard(write.entry);
            ++m_report.entriesRemoved;
            return;
        case BookWrite::Kind::DropCard:
            m_ledger->dropCard(write.entry);
            return;
        case BookWrite::Kind::PutCard:
            break;
        }
        if (write.card) {
            write.card->entry = write.entry;
            m_ledger->putCard(*write.card);
        }
    }

    // Another program may have taken the first name since the book was read.
    std::int64_t insertEntry(Values& values)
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

    engine::Store& m_book;
    carddav::AddressBook& m_remote;
    std::unique_ptr<engine::SyncLedger> m_ledger;
    SyncReport m_report;

    std::int64_t m_logEnd = 0;
    std::set<std::int64_t> m_logged;
    std::map<std::int64_t, engine::SyncedCard> m_cards;
    std::map<std::string, std::int64_t> m_byHref, m_byUid, m_byFirstName;
    std::map<std::int64_t, Values> m_rows;
    std::set<std::int64_t> m_unsynced, m_changedHere, m_deletedHere, m_settled;
    std::set<std::string> m_namesTaken;

    std::vector<std::string> m_removedThere;
    std::vector<carddav::Card> m_fetched;
    std::string m_newToken;
    bool m_holdToken = false;

    std::vector<BookWrite> m_writes;
    std::vector<std::int64_t> m_keep;
};

BookSync::BookSync(engine::Store& book, carddav::AddressBook& addressBook)
    : m_book(book), m_addressBook(addressBook)
{
}

BookSync::~BookSync() = default;

SyncReport BookSync::run()
{
    return Run(m_book, m_addressBook).run();
}

} // namespace cardsync
