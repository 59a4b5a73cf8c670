#pragma once

// An address book held in memory that behaves as a CardDAV server's does towards a sync: ETags
// that change with every write, conditional writes (a create where a card is, a change or
// deletion of a card whose ETag moved on, fail as a server's 412 does), sync tokens that name a
// point in the collection's history, and a server that may forget them or offer none. The tests
// write to it as a phone would, through the same methods.
#include "CardCollection.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class MemoryAddressBook : public carddav::CardCollection {
public:
    MemoryAddressBook();

    const std::string& url() const override { return m_url; }
    std::string hrefFor(const std::string& resourceName) const override;
    bool holds(const std::string& href) const override;

    std::vector<carddav::CardRef> list() override;
    std::optional<carddav::Changes> changesSince(const std::string& syncToken) override;
    std::vector<carddav::Card> fetch(const std::vector<std::string>& hrefs) override;

    carddav::CardRef create(const std::string& resourceName, const std::string& vcard) override;
    std::string update(const std::string& href, const std::string& etag,
                       const std::string& vcard) override;
    void remove(const std::string& href, const std::string& etag) override;

    // A card as a server may list it, whatever its href and ETag (another folder, an ETag of two
    // lines): what a sync must cope with, not what a client could write.
    void putAsServer(const std::string& href, const std::string& etag, const std::string& vcard);
    // The server forgets every sync token given so far, as one restored from a backup does.
    void forgetTokens() { m_oldestToken = m_history.size(); }
    // The server answers no sync-collection report: a sync compares listings instead.
    void offerSyncCollection(bool offered) { m_offersSyncCollection = offered; }

    // The connection breaks once `count` more writes have been made: every request after them
    // fails as an unreachable server's does.
    void breakAfterWrites(std::size_t count) { m_breakAt = m_writes + count; }
    void mend() { m_breakAt = kNever; }

    std::size_t size() const { return m_cards.size(); }
    // The card at the href (resolved as every method does); throws std::out_of_range if none.
    const carddav::Card& card(const std::string& href) const;
    // The card whose text holds `text`; throws std::out_of_range if none or several do.
    const carddav::Card& cardHolding(const std::string& text) const;
    std::size_t writes() const { return m_writes; }

private:
    std::string resolved(const std::string& href) const;
    void changed(const std::string& href);
    [[noreturn]] void changedOnServer(const std::string& href) const;
    void answer() const;
    void countWrite();

    static constexpr std::size_t kNever = static_cast<std::size_t>(-1);

    std::string m_url;
    std::map<std::string, carddav::Card> m_cards; // by href
    std::vector<std::string> m_history;           // the href of every write, in order
    std::size_t m_oldestToken = 0;                // tokens before this one are forgotten
    std::size_t m_nextEtag = 1;
    std::size_t m_writes = 0; // creates, updates and deletions a client asked for
    bool m_offersSyncCollection = true;
    std::size_t m_breakAt = kNever;
};
