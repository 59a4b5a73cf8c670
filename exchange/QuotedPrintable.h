#pragma once

// The QUOTED-PRINTABLE encoding of vCard 2.1 values (RFC 2045 section 6.7): "=XX" stands for
// the byte XX. Soft line breaks are joined by the line reader before a value gets here.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace exchange {

class QuotedPrintable {
public:
    // The decoded bytes, or nullopt when a "=" is not followed by two hexadecimal digits;
    // `badOffset` then names that "=". A "=" at the very end is a soft break with nothing after
    // it and is dropped.
    static std::optional<std::string> decode(std::string_view encoded, std::size_t& badOffset);
};

} // namespace exchange
