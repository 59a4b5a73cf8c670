#pragma once

// What a URL on a CardDAV server names, asked of the server before anything is written there:
// an address book, the home that holds a user's address books, a collection of another kind, a
// file, or nothing. A server may take a card written to a URL that is no address book (one makes
// a new address book of each card, another keeps it as a loose file that no phone sees), so a
// sync writes only where the server says there is an address book.
//
//     ResourceProbe probe(http);
//     probe.requireAddressBook("https://dav.example.org/ayse/contacts/"); // throws otherwise
#include "HttpClient.h"

#include <string>
#include <vector>

namespace carddav {

class Multistatus;

struct FoundAddressBook {
    std::string url; // normalized, ending in '/'
    std::string displayName;
};

enum class ResourceKind { AddressBook, AddressBookHome, Collection, File, Nothing };

struct Resource {
    ResourceKind kind = ResourceKind::Nothing;
    std::vector<FoundAddressBook> addressBooks; // those a home holds
    // An address book whose supported reports, as the server lists them, lack sync-collection.
    bool refusesSyncCollection = false;
};

class ResourceProbe {
public:
    // `http` must outlive the probe.
    explicit ResourceProbe(HttpClient& http) : m_http(http) {}

    // One request for an address book; a second, of the collection's members, for another
    // collection. Throws CardDavError when the server cannot be asked or answers otherwise.
    Resource describe(const std::string& url);
    // The address book; throws CardDavError (NotAddressBook) saying what is there instead,
    // unless the URL names one.
    Resource requireAddressBook(const std::string& url);

    // The address books among the members of a listing of `url` (Depth 1), in the server's order.
    static std::vector<FoundAddressBook> addressBooksIn(const Multistatus& listing);
    // "\"Contacts\" https://...; \"Work\" https://...": address books as a message names them.
    static std::string named(const std::vector<FoundAddressBook>& books);

private:
    HttpClient& m_http;
};

} // namespace carddav
