/*
 * Both public functions run the same single pass over the bytes and differ only in whether a
 * backslash is doubled. Each step copies or escapes one unit, then advances by exactly the bytes
 * it used.
 */
#include "TerminalText.h"

#include "Text.h"

#include <cstdio>

namespace tools {
namespace {

void appendHex(std::string& out, unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    out += text;
}

std::string escaped(std::string_view text, bool backslashes)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            const std::size_t length = exchange::text::sequenceLength(text, i);
            // Testing the length first guarantees that a second byte exists to read. U+0085, bytes
            // C2 85, becomes \xc2\x85, while U+00A0, bytes C2 A0, is copied unchanged.
            const bool c1 =
                length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
            if (length == 0 || c1) {
                // A malformed byte is escaped alone and the scan resumes at the next one, so a
                // valid character right after it survives.
                for (std::size_t k = 0; k < (c1 ? 2 : 1); ++k)
                    appendHex(out, static_cast<unsigned char>(text[i + k]));
                i += c1 ? 2 : 1;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (byte) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += backslashes ? "\\\\" : "\\";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F)
                appendHex(out, byte);
            else
                out += static_cast<char>(byte);
        }
        ++i;
    }
    return out;
}

} // namespace

std::string terminalText(std::string_view text)
{
    return escaped(text, false);
}

std::string terminalValue(std::string_view value)
{
    return escaped(value, true);
}

} // namespace tools
