#pragma once

// Looks a password up in the desktop's Secret Service (GNOME Keyring, KWallet ...) through
// libsecret, by the attributes "host" and "user". The program only looks up; the user stores
// the password, e.g.:
//
//     secret-tool store --label="Pelinta CardDAV" host dav.example.org user ayse
//
// A locked keyring is never unlocked from here: that would ask for the keyring's password in a
// window, which a sync from a timer or over ssh has nobody to answer.
#include <optional>
#include <string>

namespace carddav {

class SecretServicePassword {
public:
    enum class Outcome {
        Found,
        NoService, // no session bus, or no Secret Service on it
        NoItem,    // a Secret Service without such an item
        Locked,    // such items only in locked keyrings
        Failed,    // the Secret Service could not be asked; `problem` says why
    };

    struct Lookup {
        Outcome outcome = Outcome::NoService;
        std::string password; // when Found
        std::string problem;  // when Failed
    };

    static Lookup lookup(const std::string& host, const std::string& user);
};

} // namespace carddav
