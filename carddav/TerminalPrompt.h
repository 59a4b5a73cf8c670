#pragma once

// Asks for a password on the user's terminal (/dev/tty, whatever standard input and output are),
// with echo off while it is typed. Echo is turned back on however the asking ends: an answer, an
// error, or a signal that stops the program (interrupt, quit, hang-up, terminate).
#include <optional>
#include <string>

namespace carddav {

class TerminalPrompt {
public:
    // The line typed, without its line end; nullopt when there is no terminal to ask on. Throws
    // CardDavError (NoPassword) when the asking is interrupted or the terminal closes.
    static std::optional<std::string> askPassword(const std::string& prompt,
                                                  const std::string& terminal = "/dev/tty");
};

} // namespace carddav
