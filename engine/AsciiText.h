#pragma once

// Text helpers for the ASCII words that every layer compares and tidies: field and option names,
// keywords of file formats, the lines of messages. Other bytes, UTF-8 sequences included, are
// taken as they are.
#include <string>
#include <string_view>

namespace engine {

// Equal when ASCII letters are compared without their case.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
// ASCII letters lowered; other bytes left as they are.
std::string asciiLower(std::string_view text);
// Without spaces, tabs, carriage returns and line feeds at either end.
std::string_view trimmed(std::string_view text);

} // namespace engine
