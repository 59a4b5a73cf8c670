#pragma once

// vCard's escaping of text values: "\n" (or "\N") is a line break and "\\", "\,", "\;", "\:" the
// character itself. Structured values (N) separate their components with unescaped ";" and the
// values within a component with unescaped ",".
#include <string>
#include <string_view>
#include <vector>

namespace exchange {

class VCardText {
public:
    // The parts between unescaped `separator`s, escapes still in place.
    static std::vector<std::string_view> split(std::string_view value, char separator);
    static std::string unescaped(std::string_view value);
    // Escaped for a text value or a component of a structured one: \ , ; and line breaks.
    static std::string escaped(std::string_view value);
    // A content line folded at 75 bytes without splitting a UTF-8 sequence, each continuation
    // starting with a space; line ends not included. No continuation is made of blanks only: a
    // run of blanks that would fill one stays on the line before, however long that grows.
    static std::vector<std::string> folded(std::string_view line);
};

} // namespace exchange
