#pragma once

// What another CardDAV client finds in an address book: vdirsyncer copies it, vobject reads
// it (tests/support/carddav-read.py).
#include <string>
#include <vector>

class TestCardDavServer;

struct ReadCard {
    std::string uid;
    std::string family;
    std::string given;
    std::string fn;
    std::string tels;   // the TEL values joined by ", "
    std::string others; // the other properties' names joined by ","
};

std::vector<ReadCard> readByAnotherClient(const TestCardDavServer& server, const std::string& url);
