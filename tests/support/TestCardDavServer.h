#pragma once

// A CardDAV server that a test started itself on a loopback port, with one user and one empty
// address book: what a test needs to know of it, whichever server it is.
#include <string>

class TestCardDavServer {
public:
    virtual ~TestCardDavServer() = default;

    // "Radicale", "Xandikos", "SabreDAV": for test names and messages.
    virtual std::string name() const = 0;
    virtual const std::string& user() const = 0;
    virtual const std::string& password() const = 0;
    // http://127.0.0.1:PORT/
    virtual std::string rootUrl() const = 0;
    // The home holding the user's address books, ending in '/'.
    virtual std::string homeUrl() const = 0;
    // The address book made at the start, ending in '/', and the name the server shows for it.
    virtual std::string bookUrl() const = 0;
    virtual std::string bookDisplayName() const = 0;
    // What the server wrote to its log, for a failing test to show.
    virtual std::string log() const = 0;
};
