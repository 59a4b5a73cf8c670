/*
 * Prepares text for storing, ordering and searching by Turkish rules, on top of ICU. The static
 * functions normalise to NFC, count and cut by code point, fold case and spell out dotted and
 * dotless variants; the one shared instance holds the collator that makes sort keys and prefix
 * bounds. Folding, sort keys and bounds expect NFC text and do not normalise it themselves.
 */
#include "Collation.h"

#include "EngineError.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace engine {
namespace {

constexpr UChar32 kReplacement = 0xFFFD;

bool isAscii(std::string_view text)
{
    for (unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

bool isWellFormed(std::string_view utf8)
{
    for (size_t i = 0; i < utf8.size();) {
        UChar32 c;
        // U8_NEXT moves i past the sequence and sets c negative when it is ill-formed.
        U8_NEXT(utf8.data(), i, utf8.size(), c);
        if (c < 0)
            return false;
    }
    return true;
}

std::u16string toUtf16(std::string_view utf8)
{
    // One unit per byte is enough: sequences of one to three bytes give one UTF-16 unit, and four
    // bytes give two.
    std::u16string out(utf8.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                         &length, utf8.data(), static_cast<int32_t>(utf8.size()), kReplacement,
                         nullptr, &status);
    if (U_FAILURE(status))
        throw engineError(Status::Internal, "UTF-8 conversion");
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string toUtf8(std::u16string_view utf16)
{
    // A single UTF-16 unit needs at most three bytes, and a surrogate pair needs four for its two
    // units.
    std::string out(utf16.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                       reinterpret_cast<const UChar*>(utf16.data()),
                       static_cast<int32_t>(utf16.size()), kReplacement, nullptr, &status);
    if (U_FAILURE(status))
        throw engineError(Status::Internal, "UTF-8 conversion");
    out.resize(static_cast<size_t>(length));
    return out;
}

// ICU's default simple folding leaves both of these letters unchanged, so they are mapped before
// it is asked.
UChar32 foldedChar(UChar32 c)
{
    if (c == 0x0130 || c == 0x0131) // İ and ı join I and i as one letter
        return 'i';
    return u_foldCase(c, U_FOLD_CASE_DEFAULT);
}

void appendUtf8(std::string& out, UChar32 c)
{
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, c);
    out.append(buffer, static_cast<size_t>(length));
}

std::string collationKey(const UCollator* collator, std::u16string_view text)
{
    // The size is a guess. ucol_getSortKey returns the length it needs even when the buffer is too
    // small, so a second pass fits. The length includes the terminating zero byte.
    std::vector<uint8_t> key(text.size() * 4 + 16);
    for (;;) {
        int32_t length = ucol_getSortKey(collator, reinterpret_cast<const UChar*>(text.data()),
                                         static_cast<int32_t>(text.size()), key.data(),
                                         static_cast<int32_t>(key.size()));
        if (length <= static_cast<int32_t>(key.size()))
            return std::string(reinterpret_cast<const char*>(key.data()),
                               static_cast<size_t>(length));
        key.resize(static_cast<size_t>(length));
    }
}

std::string keyBound(const std::string& key, UColBoundMode mode)
{
    std::vector<uint8_t> bound(key.size() + 8);
    for (;;) {
        // Reset on each pass, because a too small buffer leaves a failure code that would make ICU
        // return at once. The level count of 1 in the call keeps only primary weights, so case
        // does not narrow the bound.
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = ucol_getBound(reinterpret_cast<const uint8_t*>(key.data()),
                                       static_cast<int32_t>(key.size()), mode, 1, bound.data(),
                                       static_cast<int32_t>(bound.size()), &status);
        if (length <= static_cast<int32_t>(bound.size()) && U_SUCCESS(status)) {
            // The bound ends in the collator's terminating zero byte, which is not part of it.
            size_t end = static_cast<size_t>(length);
            if (end > 0 && bound[end - 1] == 0)
                --end;
            return std::string(reinterpret_cast<const char*>(bound.data()), end);
        }
        // The result would have fitted, so the failure is not about space and growing the buffer
        // would loop forever.
        if (length <= static_cast<int32_t>(bound.size()))
            throw engineError(Status::Internal, "collation bound");
        bound.resize(static_cast<size_t>(length));
    }
}

} // namespace

Collation& Collation::instance()
{
    static Collation collation;
    return collation;
}

Collation::Collation()
{
    UErrorCode status = U_ZERO_ERROR;
    m_collator = ucol_open("tr", &status);
    // The default warning means that ICU fell back to its root rules, which do not order Turkish
    // letters properly, so it counts as a failure.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING)
        throw engineError(Status::EngineInitFailed, "ICU collator \"tr\"");
    ucol_setStrength(m_collator, UCOL_TERTIARY);
}

Collation::~Collation()
{
    ucol_close(m_collator);
}

std::string Collation::normalized(std::string_view utf8)
{
    // ASCII text is NFC by definition and needs no ICU data.
    if (isAscii(utf8))
        return std::string(utf8);
    // Text the engine stored is well-formed NFC already; checking that on the UTF-8 itself spares
    // every read two conversions.
    if (isWellFormed(utf8)) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
        if (U_SUCCESS(status) &&
            nfc->isNormalizedUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())),
                                  status) &&
            U_SUCCESS(status)) {
            return std::string(utf8);
        }
    }
    // Reached by ill-formed text, by text not in NFC, or when the check above failed. Ill-formed
    // sequences turn into U+FFFD in the conversion.
    std::u16string source = toUtf16(utf8);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status))
        throw engineError(Status::EngineInitFailed, "ICU NFC data");
    if (unorm2_isNormalized(nfc, reinterpret_cast<const UChar*>(source.data()),
                            static_cast<int32_t>(source.size()), &status) &&
        U_SUCCESS(status)) {
        return toUtf8(source);
    }
    // An error left by the check would make the normalisation return without doing anything.
    status = U_ZERO_ERROR;
    // NFC grows UTF-16 text to at most three times its length.
    std::u16string result(source.size() * 3 + 1, u'\0');
    int32_t length = unorm2_normalize(
        nfc, reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()),
        reinterpret_cast<UChar*>(result.data()), static_cast<int32_t>(result.size()), &status);
    if (U_FAILURE(status))
        throw engineError(Status::Internal, "NFC normalization");
    result.resize(static_cast<size_t>(length));
    return toUtf8(result);
}

// Counts code points, not bytes: "ı" takes two bytes and counts as one. An ill-formed sequence
// counts as one too.
size_t Collation::charCount(std::string_view utf8)
{
    size_t count = 0;
    for (size_t i = 0; i < utf8.size();) {
        UChar32 c;
        U8_NEXT(utf8.data(), i, utf8.size(), c);
        ++count;
    }
    return count;
}

std::string Collation::truncated(std::string_view utf8, size_t maxChars)
{
    // i stops only between sequences, so no character is split. For "aığ" and a maximum of 2 it
    // goes from 0 to 1 to 3, and the first three bytes, "aı", are returned.
    size_t i = 0;
    for (size_t count = 0; i < utf8.size() && count < maxChars; ++count) {
        UChar32 c;
        U8_NEXT(utf8.data(), i, utf8.size(), c);
    }
    return std::string(utf8.substr(0, i));
}

// Both "IŞIK" and "ışık" become "işik", so a comparison of folded text ignores case as well as the
// dot.
std::string Collation::folded(std::string_view nfc)
{
    std::string out;
    out.reserve(nfc.size());
    for (size_t i = 0; i < nfc.size();) {
        UChar32 c;
        U8_NEXT(nfc.data(), i, nfc.size(), c);
        if (c < 0)
            c = kReplacement;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
            continue;
        }
        appendUtf8(out, foldedChar(c));
    }
    return out;
}

std::string Collation::sortKey(std::string_view nfc) const
{
    // The collator's key ends in a zero byte, lower than the bytes before it, so the appended text
    // decides only between equal keys. Different texts thus never share a key.
    std::string key = collationKey(m_collator, toUtf16(nfc));
    key.append(nfc);
    return key;
}

// The range covers the keys of texts that begin with the given letters at primary level: for "ab"
// it takes in "ab", "AB" and "Abc".
std::pair<std::string, std::string> Collation::primaryPrefixRange(std::string_view nfc) const
{
    std::string key = collationKey(m_collator, toUtf16(nfc));
    return {keyBound(key, UCOL_BOUND_LOWER), keyBound(key, UCOL_BOUND_UPPER_LONG)};
}

std::vector<std::string> Collation::dotReadings(std::string_view folded, size_t maxVaried)
{
    std::vector<std::string> readings{std::string()};
    size_t varied = 0;
    for (char c : folded) {
        if (c != 'i') {
            for (std::string& reading : readings)
                reading += c;
            continue;
        }
        // Each varied "i" doubles the list, so the limit caps it at 2 to the power of maxVaried.
        // Past the limit the rest of the text is dropped: "bili" with a limit of 1 gives "bil" and
        // "bıl", which are only beginnings of the full readings.
        if (varied++ == maxVaried)
            break;
        std::vector<std::string> doubled;
        doubled.reserve(readings.size() * 2);
        for (const std::string& reading : readings) {
            doubled.push_back(reading + 'i');
            doubled.push_back(reading + "\xC4\xB1"); // ı
        }
        readings = std::move(doubled);
    }
    return readings;
}

// Sort keys from different collator versions cannot be compared, and this text tells them apart.
// The "tr" and "tertiary" in it repeat the constructor's choices and must change with them.
std::string Collation::version() const
{
    UVersionInfo info;
    ucol_getVersion(m_collator, info);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(info, text);
    return std::string("icu-tr-tertiary-") + text;
}

} // namespace engine
