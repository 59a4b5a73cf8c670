#pragma once

// The password for a user of an address book server, from the first place that has it:
//  1. the desktop's Secret Service (SecretServicePassword), when one runs; an item missing there
//     or in a locked keyring is passed over with a notice;
//  2. ~/.netrc (NetrcFile), refused unless private to the user;
//  3. the terminal (TerminalPrompt), asked without echo.
// Nothing is ever stored.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace carddav {

class PasswordSource {
public:
    struct Options {
        bool secretService = true;
        std::filesystem::path netrc; // empty: NetrcFile::defaultPath()
        std::string terminal = "/dev/tty";
        // Told why a place that might have had the password did not give it.
        std::function<void(const std::string&)> notice;
    };

    PasswordSource() : PasswordSource(Options{}) {}
    explicit PasswordSource(Options options);

    // Throws CardDavError (NoPassword) when no place has it and there is no terminal to ask
    // on, or when ~/.netrc has it but is not private.
    std::string passwordFor(const std::string& url, const std::string& user) const;

private:
    std::optional<std::string> fromSecretService(const std::string& host,
                                                 const std::string& user) const;

    Options m_options;
};

} // namespace carddav
