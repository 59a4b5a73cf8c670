#pragma once

// Which address book a phone book is synced with: the collection's URL and the user name, read
// from $XDG_CONFIG_HOME/Pelinta/carddav (else ~/.config/Pelinta/carddav), lines such as
//
//     # the phone's address book on our Radicale
//     url = https://dav.example.org/ayse/contacts/
//     user = ayse
//
// and overridden by the command line. The file holds no password, and one is never read from it.
#include <filesystem>
#include <string>

namespace cardsync {

struct SyncSettings {
    std::string url;
    std::string user;

    static std::filesystem::path defaultPath();
    // A missing file gives empty settings; a line that is no setting throws std::runtime_error
    // naming the file and the line.
    static SyncSettings read(const std::filesystem::path& path);
    // Throws std::runtime_error unless the URL is https, or http to this machine only: a
    // password is never sent in the clear over a network.
    void check() const;
};

} // namespace cardsync
