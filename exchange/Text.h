#pragma once

// Small text helpers shared by the readers and the importer. All text is UTF-8 unless a function
// says otherwise.
#include "AsciiText.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace exchange::text {

// The text without a leading UTF-8 byte order mark.
std::string_view withoutBom(std::string_view bytes);

// The offset of the first byte that does not belong to well-formed UTF-8 (overlong forms,
// surrogates and code points beyond U+10FFFF count as malformed); nullopt when all is well.
std::optional<std::size_t> invalidUtf8Offset(std::string_view bytes);

// The length of the well-formed UTF-8 sequence that begins at `offset`, or 0 when there is none.
std::size_t sequenceLength(std::string_view bytes, std::size_t offset);

std::size_t codePointCount(std::string_view utf8);

// The longest prefix of at most `maxCodePoints` code points.
std::string_view truncated(std::string_view utf8, std::size_t maxCodePoints);

// Unicode NFC, the form the phone book stores; well-formed input expected.
std::string nfc(std::string_view utf8);

// The value of a hexadecimal digit (either case), -1 for any other character.
int hexDigitValue(char c);

// The 1-based line that the byte at `offset` stands on.
std::size_t lineAt(std::string_view text, std::size_t offset);

// Without spaces, tabs, carriage returns and line feeds at either end.
using engine::trimmed;

using engine::asciiLower;
// "a b", or whichever of the two is not blank.
std::string joinedNonEmpty(const std::string& a, const std::string& b);
using engine::equalsIgnoringAsciiCase;
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

// "0xFD", for messages about a byte.
std::string hexByte(unsigned char byte);

// "1 entry", "2 entries": a count and what it counts, for messages.
std::string counted(std::uint64_t count, std::string_view one, std::string_view many);

} // namespace exchange::text
