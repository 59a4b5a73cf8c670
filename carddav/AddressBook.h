#pragma once

// One CardDAV address book collection on a server: what a two-way sync needs of it
// (CardCollection). Cards are named by their href, always as a full URL in one normalized form
// (Url::normalized), whatever form the server wrote it in; every method also takes an href as a
// path or a name relative to the collection.
//
//     HttpClient http({"ayse", password});
//     AddressBook book(http, "https://dav.example.org/ayse/contacts/");
//     if (auto changes = book.changesSince(savedToken)) { ... } else { compare book.list() }
//     for (const Card& card : book.fetch(hrefs)) { ... card.data ... }
//
// Every method throws CardDavError when the server cannot be reached or answers otherwise than
// described. An href on another server than the collection's is refused (BadAnswer) without a
// request, since the password goes with every request.
#include "CardCollection.h"
#include "HttpClient.h"

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace carddav {

struct CollectionState {
    bool offersSyncCollection = false;
    std::string syncToken; // empty when the server keeps none
};

class AddressBook : public CardCollection {
public:
    static constexpr std::size_t kFetchBatch = 100;
    // The largest card a sync takes: room for a phone's photos, which phones keep in the card as
    // base64 text, several megabytes each.
    static constexpr std::size_t kMaxCardBytes = std::size_t{32} << 20;

    // `http` must outlive the address book.
    AddressBook(HttpClient& http, const std::string& collectionUrl);

    const std::string& url() const override { return m_url; }
    // The href a card of this resource name ("3f2a....vcf") has in the collection.
    std::string hrefFor(const std::string& resourceName) const override;
    // Whether the (normalized) href names a resource right in the collection: on its server,
    // one path segment below it.
    bool holds(const std::string& href) const override;
    // Whether an ETag can be sent back in If-Match: not empty, and one line of printable text.
    static bool isUsableEtag(const std::string& etag);

    // Whether the collection answers sync-collection reports, and its sync token.
    CollectionState state();
    // The server has said that the collection offers no sync-collection report (ResourceProbe):
    // changesSince() then answers nullopt without asking, and a sync lists the cards at once.
    void knowRefusesSyncCollection() { m_refusesSyncCollection = true; }
    // Every card in the collection.
    std::vector<CardRef> list() override;
    // Every card in the collection, each handed over as the listing arrives.
    void eachCard(const std::function<void(CardRef&&)>& take) override;
    // What changed since `syncToken` (empty: everything there is); nullopt when the server no
    // longer knows the token, and the caller must compare list() with what it has instead.
    std::optional<Changes> changesSince(const std::string& syncToken) override;
    // The cards at `hrefs`, in their order, asked for kFetchBatch at a time in multigets that
    // overlap (HttpClient::sendAll). A card that is gone by now is left
    // out, and so is any the server sends that was not asked for, and any but the first answer
    // for one href. An answer past the client's bound is asked for again in halves, down to a
    // card alone, which then comes back marked tooLarge.
    std::vector<Card> fetch(const std::vector<std::string>& hrefs) override;

    // A new card at hrefFor(resourceName); throws CardDavError (AlreadyExists) when one is there.
    CardRef create(const std::string& resourceName, const std::string& vcard) override;
    // Replaces the card if it still has `etag`, else throws CardDavError (ChangedOnServer).
    // Returns the new ETag.
    std::string update(const std::string& href, const std::string& etag,
                       const std::string& vcard) override;
    // Deletes the card if it still has `etag`, else throws CardDavError (ChangedOnServer). A card
    // that is already gone is no error.
    void remove(const std::string& href, const std::string& etag) override;
    // The writes, overlapping as HttpClient::sendAll sends them; an outcome for each, in their
    // order. Throws, before sending anything, for an href on another server or an unusable ETag.
    std::vector<CardWritten> write(const std::vector<CardWrite>& writes) override;

private:
    CardRef writtenOne(const CardWrite& write);
    HttpRequest requestFor(const CardWrite& write) const;
    CardWritten written(const CardWrite& write, const std::string& url, HttpOutcome& answer);
    CardRef cardAfter(const CardWrite& write, const std::string& url, const HttpResponse& response);
    std::string hrefUrl(const std::string& href) const;
    bool isCollection(const std::string& href) const;
    std::string etagAfterWrite(const std::string& url, const HttpResponse& response);
    std::string fetchEtag(const std::string& url);
    void fetchBatches(const std::vector<std::vector<std::string>>& batches,
                      const std::vector<std::size_t>& which,
                      std::vector<std::vector<Card>>& answered);
    static bool isTooLarge(const std::exception_ptr& error);
    void fetchSplitting(const std::vector<std::string>& urls, std::vector<Card>& cards);
    std::vector<Card> fetchBatch(const std::vector<std::string>& urls);
    HttpRequest multigetRequest(const std::vector<std::string>& urls) const;
    std::vector<Card> cardsOf(const HttpResponse& response,
                              const std::vector<std::string>& urls) const;
    std::optional<Changes> syncRound(const std::string& syncToken, bool& truncated);

    HttpClient& m_http;
    std::string m_url; // the collection's, normalized, ending in '/'
    bool m_refusesSyncCollection = false;
};

} // namespace carddav
