#pragma once

// The cards of one address book as a two-way sync reads and writes them: AddressBook is the one on
// a CardDAV server. Cards are named by their href, a full URL in one normalized form; every method
// also takes an href as a path or a name relative to the collection.
//
// Writes are conditional as CardDAV's are: create() only where no card is, update() and remove()
// only while the card still has the ETag the caller read. Every method throws CardDavError when
// the collection cannot be reached or answers otherwise than described.
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace carddav {

struct CardRef {
    std::string href;
    std::string etag; // as the server sent it, quotes included
};

struct Card {
    std::string href;
    std::string etag;
    std::string data; // the vCard text
    // The server's answer for this card alone was past the client's bound: no text, no ETag.
    bool tooLarge = false;
};

// One card to write: made anew, replaced or deleted, each with its precondition (If-None-Match: *
// for a new card, If-Match with the ETag it was read with otherwise).
struct CardWrite {
    enum class Kind { Create, Update, Remove } kind;
    std::string href;  // Create: the resource name
    std::string etag;  // Update, Remove
    std::string vcard; // Create, Update
};

// What became of a CardWrite: the card's href and new ETag (none for Remove), or the error the
// single call (create, update, remove) would have thrown.
struct CardWritten {
    CardRef card;
    std::exception_ptr error;
};

struct Changes {
    std::vector<CardRef> changed; // new or changed since the token
    std::vector<std::string> removed;
    std::string syncToken; // to ask from next time
};

class CardCollection {
public:
    virtual ~CardCollection() = default;

    // The collection's URL, normalized, ending in '/'.
    virtual const std::string& url() const = 0;
    // The href a card of this resource name ("3f2a....vcf") has in the collection.
    virtual std::string hrefFor(const std::string& resourceName) const = 0;
    // Whether the (normalized) href names a resource right in the collection.
    virtual bool holds(const std::string& href) const = 0;

    // Every card in the collection.
    virtual std::vector<CardRef> list() = 0;
    // Every card in the collection, each handed to `take` as soon as it is known (this one:
    // once list() has them all). An exception from `take` ends the listing and is thrown.
    virtual void eachCard(const std::function<void(CardRef&&)>& take);
    // What changed since `syncToken` (empty: everything there is); nullopt when the collection no
    // longer knows the token, and the caller must compare list() with what it has instead.
    virtual std::optional<Changes> changesSince(const std::string& syncToken) = 0;
    // The cards at `hrefs`; a card that is gone by now is left out.
    virtual std::vector<Card> fetch(const std::vector<std::string>& hrefs) = 0;

    // A new card at hrefFor(resourceName); throws CardDavError (AlreadyExists) when one is there.
    virtual CardRef create(const std::string& resourceName, const std::string& vcard) = 0;
    // Replaces the card if it still has `etag`, else throws CardDavError (ChangedOnServer).
    // Returns the new ETag.
    virtual std::string update(const std::string& href, const std::string& etag,
                               const std::string& vcard) = 0;
    // Deletes the card if it still has `etag`, else throws CardDavError (ChangedOnServer). A card
    // that is already gone is no error.
    virtual void remove(const std::string& href, const std::string& etag) = 0;
    // The writes, with an outcome for each in their order, as if each had been the single call;
    // a collection that can overlap them (AddressBook) does. This one sends them one by one.
    virtual std::vector<CardWritten> write(const std::vector<CardWrite>& writes);
};

} // namespace carddav
