#include "MemoryAddressBook.h"

#include "CardDavError.h"

#include <set>
#include <stdexcept>

namespace {

using carddav::CardDavError;

const std::string kTokenPrefix = "memory-token-";

} // namespace

MemoryAddressBook::MemoryAddressBook() : m_url("https://dav.example.org/ayse/contacts/")
{
}

std::string MemoryAddressBook::hrefFor(const std::string& resourceName) const
{
    return m_url + resourceName;
}

bool MemoryAddressBook::holds(const std::string& href) const
{
    const std::string full = resolved(href);
    return full.size() > m_url.size() && full.starts_with(m_url) &&
           full.find('/', m_url.size()) == std::string::npos;
}

std::string MemoryAddressBook::resolved(const std::string& href) const
{
    if (href.find("://") != std::string::npos)
        return href;
    if (href.starts_with("/"))
        return "https://dav.example.org" + href;
    return m_url + href;
}

std::vector<carddav::CardRef> MemoryAddressBook::list()
{
    answer();
    std::vector<carddav::CardRef> refs;
    for (const auto& [href, card] : m_cards)
        refs.push_back({href, card.etag});
    return refs;
}

// A token is the length of the history when it was given: what was written since is the rest.
std::optional<carddav::Changes> MemoryAddressBook::changesSince(const std::string& syncToken)
{
    answer();
    if (!m_offersSyncCollection)
        throw CardDavError(CardDavError::Kind::Http, m_url, 403,
                           "the server answers no sync-collection report");
    std::size_t from = 0;
    if (!syncToken.empty()) {
        if (!syncToken.starts_with(kTokenPrefix))
            return std::nullopt;
        from = std::stoul(syncToken.substr(kTokenPrefix.size()));
        if (from < m_oldestToken || from > m_history.size())
            return std::nullopt;
    }
    carddav::Changes changes;
    std::set<std::string> told;
    for (std::size_t i = from; i < m_history.size(); ++i) {
        const std::string& href = m_history[i];
        if (!told.insert(href).second)
            continue;
        if (auto card = m_cards.find(href); card != m_cards.end())
            changes.changed.push_back({href, card->second.etag});
        else if (!syncToken.empty())
            changes.removed.push_back(href);
    }
    changes.syncToken = kTokenPrefix + std::to_string(m_history.size());
    return changes;
}

std::vector<carddav::Card> MemoryAddressBook::fetch(const std::vector<std::string>& hrefs)
{
    answer();
    std::vector<carddav::Card> cards;
    std::set<std::string> sent;
    for (const std::string& href : hrefs) {
        const std::string full = resolved(href);
        auto card = m_cards.find(full);
        if (card != m_cards.end() && sent.insert(full).second)
            cards.push_back(card->second);
    }
    return cards;
}

carddav::CardRef MemoryAddressBook::create(const std::string& resourceName,
                                           const std::string& vcard)
{
    countWrite();
    const std::string href = hrefFor(resourceName);
    if (m_cards.contains(href))
        throw CardDavError(CardDavError::Kind::AlreadyExists, href, 412,
                           "a card is already at " + href);
    putAsServer(href, "\"" + std::to_string(m_nextEtag++) + "\"", vcard);
    return {href, m_cards.at(href).etag};
}

std::string MemoryAddressBook::update(const std::string& href, const std::string& etag,
                                      const std::string& vcard)
{
    countWrite();
    const std::string full = resolved(href);
    auto card = m_cards.find(full);
    if (card == m_cards.end() || card->second.etag != etag)
        changedOnServer(full);
    putAsServer(full, "\"" + std::to_string(m_nextEtag++) + "\"", vcard);
    return m_cards.at(full).etag;
}

void MemoryAddressBook::remove(const std::string& href, const std::string& etag)
{
    countWrite();
    const std::string full = resolved(href);
    auto card = m_cards.find(full);
    if (card == m_cards.end())
        return;
    if (card->second.etag != etag)
        changedOnServer(full);
    m_cards.erase(card);
    changed(full);
}

void MemoryAddressBook::answer() const
{
    if (m_writes >= m_breakAt)
        throw CardDavError(CardDavError::Kind::Network, m_url, 0, "the connection broke");
}

void MemoryAddressBook::countWrite()
{
    answer();
    ++m_writes;
}

void MemoryAddressBook::putAsServer(const std::string& href, const std::string& etag,
                                    const std::string& vcard)
{
    const std::string full = resolved(href);
    m_cards[full] = {full, etag, vcard, false};
    changed(full);
}

void MemoryAddressBook::changed(const std::string& href)
{
    m_history.push_back(href);
}

void MemoryAddressBook::changedOnServer(const std::string& href) const
{
    throw CardDavError(CardDavError::Kind::ChangedOnServer, href, 412,
                       "the card " + href + " changed on the server");
}

const carddav::Card& MemoryAddressBook::card(const std::string& href) const
{
    return m_cards.at(resolved(href));
}

const carddav::Card& MemoryAddressBook::cardHolding(const std::string& text) const
{
    const carddav::Card* found = nullptr;
    for (const auto& [href, card] : m_cards) {
        if (card.data.find(text) == std::string::npos)
            continue;
        if (found)
            throw std::out_of_range("several cards hold " + text);
        found = &card;
    }
    if (!found)
        throw std::out_of_range("no card holds " + text);
    return *found;
}
