#include "Text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace exchange::text {
namespace {

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

} // namespace

// Length of the well-formed sequence starting at `i`, or 0 when it is malformed.
std::size_t sequenceLength(std::string_view s, std::size_t i)
{
    // `i` must lie inside `s`, because the lead byte is read before any length is checked.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    // Continuation bytes cannot lead, and 0xC0 and 0xC1 could only begin overlong forms; all of
    // these get 0.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > s.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if (!isContinuation(byte(k)))
            return 0;
    }
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    const unsigned char second = byte(1);
    // For example, E0 80 80 would be an overlong zero, ED A0 80 the surrogate U+D800 and F4 90 80
    // 80 the value U+110000.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

namespace {

bool isAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::string_view withoutBom(std::string_view bytes)
{
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (bytes.substr(0, kBom.size()) == kBom)
        bytes.remove_prefix(kBom.size());
    return bytes;
}

// The offset is that of the sequence's first byte, not of the byte that breaks it: for "a"
// followed by a lone C3 it is 1.
std::optional<std::size_t> invalidUtf8Offset(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = sequenceLength(bytes, i);
        if (length == 0)
            return i;
        i += length;
    }
    return std::nullopt;
}

std::size_t codePointCount(std::string_view utf8)
{
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return !isContinuation(static_cast<unsigned char>(c));
    }));
}

// Cuts just before the first code point over the limit, so no sequence is split: "aéb" cut to 2
// keeps the three bytes of "aé". The result points into the input.
std::string_view truncated(std::string_view utf8, std::size_t maxCodePoints)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (isContinuation(static_cast<unsigned char>(utf8[i])))
            continue;
        if (count == maxCodePoints)
            return utf8.substr(0, i);
        ++count;
    }
    return utf8;
}

// Pure ASCII is already in NFC and returns without touching ICU.
std::string nfc(std::string_view utf8)
{
    if (isAscii(utf8))
        return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU has no NFC normalizer");
    const icu::StringPiece piece(utf8.data(), static_cast<int32_t>(utf8.size()));
    // Nearly all text is in NFC already; the check works on the UTF-8 without converting it.
    if (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status))
        return std::string(utf8);
    // ICU functions do nothing when handed a failed status, so a failure of the quick check must
    // be cleared before the full conversion is tried.
    status = U_ZERO_ERROR;
    const icu::UnicodeString normal =
        normalizer->normalize(icu::UnicodeString::fromUTF8(piece), status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU could not normalise a text");
    std::string out;
    normal.toUTF8String(out);
    return out;
}

std::size_t lineAt(std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    return 1 + static_cast<std::size_t>(std::count(
                   text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// A blank side is dropped along with the separating space. The texts kept are not trimmed.
std::string joinedNonEmpty(const std::string& a, const std::string& b)
{
    if (trimmed(a).empty())
        return b;
    if (trimmed(b).empty())
        return a;
    return a + " " + b;
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

std::string counted(std::uint64_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string hexByte(unsigned char byte)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", byte);
    return buffer;
}

// Returns -1 for anything that is not a hexadecimal digit, which callers can test with a simple
// sign check.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace exchange::text
