/*
 * Undoes quoted-printable in one pass, stopping at the first malformed "=".
 */
#include "QuotedPrintable.h"

#include "Text.h"

namespace exchange {

std::optional<std::string> QuotedPrintable::decode(std::string_view encoded, std::size_t& badOffset)
{
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '=') {
            out += encoded[i];
            continue;
        }
        if (i + 1 == encoded.size())
            break;
        // A missing or bad first digit makes `low` -1 too, so one test covers both digits. "=C3"
        // gives 12 * 16 + 3 = 195.
        const int high = i + 2 < encoded.size() ? text::hexDigitValue(encoded[i + 1]) : -1;
        const int low = high >= 0 ? text::hexDigitValue(encoded[i + 2]) : -1;
        if (low < 0) {
            badOffset = i;
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

} // namespace exchange
