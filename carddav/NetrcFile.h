#pragma once

// The password of a user on a host from a ~/.netrc file ("machine HOST login USER password
// PASSWORD", tokens separated by blanks or line breaks, double quotes around a token that holds
// blanks). Only an entry for exactly this machine and login counts; "default" entries and
// macros are passed over.
//
// A file that holds such a password but that others may read, or that belongs to someone else,
// is refused: its password may be known to others, and using it would hide that.
#include <filesystem>
#include <optional>
#include <string>

namespace carddav {

class NetrcFile {
public:
    // ~/.netrc, from $HOME or else the password database; empty when neither names a home.
    static std::filesystem::path defaultPath();

    // nullopt when there is no such file or no such entry. Throws CardDavError (NoPassword)
    // when the entry is there but the file is not private to the user.
    static std::optional<std::string> password(const std::filesystem::path& file,
                                               const std::string& host, const std::string& user);
};

} // namespace carddav
