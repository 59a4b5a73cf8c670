#pragma once

// The password for a user of an address book server, from the first place that has it:
//  1. the desktop's Secret Service (SecretServicePassword), when one runs;
//  2. ~/.netrc (NetrcFile), refused unless private to the user;
//  3. the terminal (TerminalPrompt), asked without echo.
// Nothing is ever stored.
#include <filesystem>
#include <string>

namespace carddav {

class PasswordSource {
public:
    struct Options {
        bool secretService = true;
        std::filesystem::path netrc; // empty: NetrcFile::defaultPath()
        std::string terminal = "/dev/tty";
    };

    PasswordSource() : PasswordSource(Options{}) {}
    explicit PasswordSource(Options options);

    // Throws CardDavError (NoPassword) when no place has it and there is no terminal to ask
    // on, or when ~/.netrc has it but is not private.
    std::string passwordFor(const std::string& url, const std::string& user) const;

private:
    Options m_options;
};

} // namespace carddav
