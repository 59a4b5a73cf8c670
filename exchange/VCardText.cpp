#include "VCardText.h"

namespace exchange {
namespace {

constexpr std::size_t kMaxLineBytes = 75;
constexpr std::size_t kMaxContinuationBytes = 3; // after the first byte of a UTF-8 character

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where a line that begins at `start` with room for `limit` bytes ends: before the character
// that would not fit rather than inside it. Bytes that are no UTF-8 are cut where they fall.
std::size_t foldAt(std::string_view line, std::size_t start, std::size_t limit)
{
    std::size_t cut = start + limit;
    for (std::size_t back = 0; back < kMaxContinuationBytes && cut > start + 1; ++back) {
        if (!isContinuationByte(line[cut]))
            return cut;
        --cut;
    }
    return isContinuationByte(line[cut]) ? start + limit : cut;
}

// A continuation of blanks only would be read as an empty line, which readers skip: such blanks
// stay on the line before, which grows past 75 bytes for them.
void appendPiece(std::vector<std::string>& lines, std::string_view piece)
{
    if (lines.empty())
        lines.emplace_back(piece);
    else if (piece.find_first_not_of(" \t\r\n") == std::string_view::npos)
        lines.back() += piece;
    else
        lines.push_back(" " + std::string(piece));
}

} // namespace

// The parts are views into `value`. An empty value gives one empty part, and a separator at the
// end gives an empty last part.
std::vector<std::string_view> VCardText::split(std::string_view value, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Steps over the escaped character: "a\;b;c" splits into "a\;b" and "c".
        if (value[i] == '\\')
            ++i;
        else if (value[i] == separator) {
            parts.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(value.substr(std::min(start, value.size())));
    return parts;
}

std::string VCardText::unescaped(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A lone backslash at the very end has nothing to escape and is kept.
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const char next = value[++i];
        if (next == 'n' || next == 'N')
            out += '\n';
        else if (next == '\\' || next == ',' || next == ';' || next == ':')
            out += next;
        else {
            // Not an escape vCard defines: keep it as written (a path, a typo).
            out += c;
            out += next;
        }
    }
    return out;
}

std::string VCardText::escaped(std::string_view value)
{
    std::string out;
    out.reserve(value.size() + 8);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
        case ',':
        case ';':
            out += '\\';
            out += c;
            break;
        case '\r':
            // A CR LF pair or a lone CR is one line break; vCard has no escape for CR alone.
            out += "\\n";
            if (i + 1 < value.size() && value[i + 1] == '\n')
                ++i;
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::vector<std::string> VCardText::folded(std::string_view line)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t limit = kMaxLineBytes;
    while (line.size() - start > limit) {
        const std::size_t cut = foldAt(line, start, limit);
        appendPiece(lines, line.substr(start, cut - start));
        start = cut;
        limit = kMaxLineBytes - 1;
    }
    appendPiece(lines, line.substr(start));
    return lines;
}

} // namespace exchange
