#pragma once

// Looks a password up in the desktop's Secret Service (GNOME Keyring, KWallet ...) through
// libsecret, by the attributes "host" and "user". The program only looks up; the user stores
// the password, e.g.:
//
//     secret-tool store --label="Pelinta CardDAV" host dav.example.org user ayse
#include <optional>
#include <string>

namespace carddav {

class SecretServicePassword {
public:
    // nullopt when there is no session bus, no Secret Service on it, or no such item.
    static std::optional<std::string> lookup(const std::string& host, const std::string& user);
};

} // namespace carddav
