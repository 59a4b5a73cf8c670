#pragma once

// Text from a phone book or a file, made safe to print on a terminal: a name that holds an escape
// sequence must not move the cursor, recolour the screen or retitle the window, nor a line break
// forge a line of output.
//
// Every control character is written as an escape: tab, line feed and carriage return as \t, \n
// and \r, the other C0 controls and DEL as \xHH, and the C1 controls (U+0080 to U+009F), which
// some terminals obey too, as the \xHH of their two UTF-8 bytes. A byte that is not part of
// well-formed UTF-8 is written \xHH as well. Everything else, Turkish letters among it, is left
// as it is.
#include <string>
#include <string_view>

namespace tools {

// For messages: the text on one line.
std::string terminalText(std::string_view text);
// For a value among tab-separated values: a backslash is doubled too, so that every value reads
// back unambiguously.
std::string terminalValue(std::string_view value);

} // namespace tools
