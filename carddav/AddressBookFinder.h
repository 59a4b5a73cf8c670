#pragma once

// Finds a user's address books from the server's name alone, as phones' and desktops' clients
// do: the server's CardDAV service at /.well-known/carddav (else its root), the user's principal
// there (current-user-principal), the principal's address book homes (addressbook-home-set), and
// in them the collections that are address books, with their display names.
//
//     HttpClient http({"ayse", password});
//     for (const FoundAddressBook& book : AddressBookFinder(http,
//     "https://dav.example.org/").find())
//         ... book.url, book.displayName ...
//
// Redirects are followed here, and only here, at most kMaxRedirects for each request, and only
// to https or to this machine. The password goes with every request, so every request stays on
// the host the user named: a redirect or an answer that leads to another host, or to a URL that
// carries a user name, stops the search with CardDavError (OtherServer) naming where it led.
#include "HttpClient.h"
#include "ResourceProbe.h"

#include <string>
#include <vector>

namespace carddav {

class AddressBookFinder {
public:
    static constexpr int kMaxRedirects = 5;

    // `http` must outlive the finder. `serverUrl` is where the search starts: its host is the
    // only one asked.
    AddressBookFinder(HttpClient& http, std::string serverUrl);

    // Every address book of the user's, each once, in the server's order. Throws CardDavError
    // when the server cannot be asked, answers otherwise than described, or names no principal
    // or home for the user.
    std::vector<FoundAddressBook> find();

    // Whether the URL names a server and nothing on it (its path is "/"): where the address book
    // is to be found rather than given.
    static bool namesServerOnly(const std::string& url);

private:
    std::string principal();
    std::string principalAt(const std::string& contextUrl);
    std::vector<std::string> homesOf(const std::string& principalUrl);
    std::vector<FoundAddressBook> addressBooksIn(const std::string& homeUrl);
    HttpResponse propfind(std::string& url, const char* depth, const std::string& properties,
                          std::vector<long> allowed = {});
    std::string checkedTarget(const std::string& from, const std::string& to) const;

    HttpClient& m_http;
    std::string m_serverUrl; // normalized
    std::string m_host;
};

} // namespace carddav
