#include "ContentLineReader.h"

#include "ExchangeError.h"
#include "Text.h"

#include <algorithm>

namespace exchange {
namespace {

constexpr std::size_t kShownChars = 40;

bool isBlank(std::string_view line)
{
    return text::trimmed(line).empty();
}

std::string upper(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return out;
}

std::string_view unquoted(std::string_view value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// Tells a bare encoding from a bare type, which decides whether isQuotedPrintable() and isBase64()
// will see it.
bool isEncodingName(std::string_view bare)
{
    for (std::string_view name : {"QUOTED-PRINTABLE", "BASE64", "8BIT", "7BIT", "B"}) {
        if (text::equalsIgnoringAsciiCase(bare, name))
            return true;
    }
    return false;
}

ContentLine::Parameter parameterFrom(std::string_view token)
{
    const std::size_t equals = token.find('=');
    if (equals == std::string_view::npos) {
        // vCard 2.1 writes types and encodings bare: "TEL;CELL;PREF:", "N;QUOTED-PRINTABLE:".
        return {isEncodingName(token) ? "ENCODING" : "TYPE", std::string(token)};
    }
    return {upper(text::trimmed(token.substr(0, equals))),
            std::string(unquoted(text::trimmed(token.substr(equals + 1))))};
}

// Length of the run of '=' at the end: 2 for "ab==", the whole size for "==", 0 for an empty
// piece.
std::size_t trailingEquals(std::string_view text)
{
    const std::size_t last = text.find_last_not_of('=');
    return last == std::string_view::npos ? text.size() : text.size() - last - 1;
}

// Whole mebibytes are shown as MiB, anything else as KiB: 1048576 gives "1 MiB", 65536 gives "64
// KiB". Other sizes are rounded down to a whole KiB.
std::string sizeText(std::size_t bytes)
{
    return bytes % (std::size_t{1} << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                               : std::to_string(bytes >> 10) + " KiB";
}

} // namespace

ContentLineReader::ContentLineReader(std::string_view text, std::string fileName,
                                     ValueFilter wanted)
    : m_text(text), m_fileName(std::move(fileName)), m_wanted(std::move(wanted))
{
}

ContentLineReader::Line ContentLineReader::lineFrom(std::size_t offset) const
{
    const std::size_t newline = m_text.find('\n', offset);
    const std::size_t end = newline == std::string_view::npos ? m_text.size() : newline;
    std::string_view line = m_text.substr(offset, end - offset);
    // Some servers end lines with CR CR LF.
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return {line, newline == std::string_view::npos ? m_text.size() : newline + 1};
}

// A line of nothing but white space is not a continuation; it ends the logical line and is later
// skipped as blank.
bool ContentLineReader::isFoldedAt(std::size_t offset) const
{
    if (offset >= m_text.size())
        return false;
    const char first = m_text[offset];
    return (first == ' ' || first == '\t') && !isBlank(lineFrom(offset).text);
}

// Where the folded line that continues the line ending before `offset` begins, and how many
// physical lines lie before it; nullopt when the next line that is not blank is no continuation.
// Some servers put a blank line after every line of a card, folded lines included.
std::optional<ContentLineReader::Line> ContentLineReader::foldedLineAfter(std::size_t offset,
                                                                          std::size_t& lines) const
{
    std::size_t skipped = 0;
    while (offset < m_text.size() && !isFoldedAt(offset)) {
        const Line line = lineFrom(offset);
        if (!isBlank(line.text))
            return std::nullopt;
        offset = line.next;
        ++skipped;
    }
    if (offset >= m_text.size())
        return std::nullopt;
    lines += skipped + 1;
    return lineFrom(offset);
}

// Apart from next() stepping over a whole logical line, the only place that moves the offset. It
// counts the line too, so that line numbers in errors stay right.
std::string_view ContentLineReader::takeLine()
{
    const Line line = lineFrom(m_offset);
    m_offset = line.next;
    ++m_line;
    return line.text;
}

bool ContentLineReader::nextLineContinuesBase64() const
{
    if (atEnd())
        return false;
    const std::string_view line = peekLine();
    // The Base64 alphabet has no ':', so a line with one must be the next property, and a blank
    // line ends the block.
    return !isBlank(line) && line.find(':') == std::string_view::npos;
}

// The logical line at the offset is the line there and the folded lines after it, each without
// its first space; `visit` gets each piece in turn. Returns the offset of the line after it, and
// counts the physical lines it takes in `lines`.
template <typename Visit>
std::size_t ContentLineReader::forEachPiece(Visit visit, std::size_t& lines) const
{
    Line line = lineFrom(m_offset);
    lines = 1;
    visit(line.text);
    while (const std::optional<Line> folded = foldedLineAfter(line.next, lines)) {
        line = *folded;
        visit(line.text.substr(1));
    }
    return line.next;
}

// Where the logical line's value begins: at the first ':' outside double quotes (parameter values
// may be quoted and hold colons); a stray quote falls back to the first ':' of all.
ContentLineReader::Logical ContentLineReader::measure() const
{
    Logical logical;
    std::size_t firstColon = std::string::npos;
    bool quoted = false;
    logical.end = forEachPiece(
        [&](std::string_view piece) {
            for (std::size_t i = 0; i < piece.size() && logical.separator == std::string::npos;
                 ++i) {
                if (piece[i] == '"')
                    quoted = !quoted;
                else if (piece[i] == ':' && firstColon == std::string::npos)
                    firstColon = logical.length + i;
                if (piece[i] == ':' && !quoted)
                    logical.separator = logical.length + i;
            }
            const std::size_t run = trailingEquals(piece);
            logical.trailingEquals = run == piece.size() ? logical.trailingEquals + run : run;
            logical.length += piece.size();
        },
        logical.lines);
    if (logical.separator == std::string::npos)
        logical.separator = firstColon;
    return logical;
}

// The bytes [from, to) of the logical line at the offset.
std::string ContentLineReader::copied(std::size_t from, std::size_t to) const
{
    std::string out;
    out.reserve(to - from);
    std::size_t at = 0;
    std::size_t lines = 0;
    forEachPiece(
        [&](std::string_view piece) {
            const std::size_t begin = std::max(from, at), end = std::min(to, at + piece.size());
            if (begin < end)
                out.append(piece.substr(begin - at, end - begin));
            at += piece.size();
        },
        lines);
    return out;
}

void ContentLineReader::fail(std::size_t line, const std::string& problem) const
{
    throw ExchangeError({m_fileName, line}, problem);
}

std::optional<ContentLine> ContentLineReader::next()
{
    while (!atEnd() && isBlank(peekLine()))
        takeLine();
    if (atEnd())
        return std::nullopt;

    ContentLine out;
    // m_line is the number of the last line taken, so the property starts one further on.
    out.line = m_line + 1;
    const Logical logical = measure();
    if (logical.separator == std::string::npos) {
        // Copies 160 bytes at most, enough for 40 characters of UTF-8 at four bytes each, so a
        // huge bad line is not copied just for the message.
        const std::string shown = copied(0, std::min(logical.length, kShownChars * 4));
        fail(out.line, "expected a property such as \"TEL:...\", found \"" +
                           std::string(text::truncated(shown, kShownChars)) + "\"");
    }
    // Checked before the head is copied, which bounds the memory that names and parameters can
    // take.
    if (logical.separator > kMaxHeadBytes)
        fail(out.line, "a property whose name and parameters take more than " +
                           sizeText(kMaxHeadBytes) + "; that is no vCard");
    parseNameAndParameters(copied(0, logical.separator), out);
    const bool wanted = !m_wanted || m_wanted(out.name);
    const std::size_t valueLength = logical.length - logical.separator - 1;
    if (wanted) {
        if (valueLength > kMaxValueBytes)
            fail(out.line, "the value of " + std::string(text::truncated(out.name, kShownChars)) +
                               " is longer than " + sizeText(kMaxValueBytes) +
                               "; that is no vCard");
        out.value = copied(logical.separator + 1, logical.length);
    }
    // A value that is not wanted is followed only as far as the line breaks it joins need: its
    // length and the run of '=' it ends with.
    std::size_t length = valueLength;
    std::size_t equals = std::min(logical.trailingEquals, valueLength);
    // Must come after the copies above, which read from the old offset, and before the joins
    // below, which take lines from the new one.
    m_offset = logical.end;
    m_line += logical.lines;
    if (out.isQuotedPrintable()) {
        if (wanted) {
            joinQuotedPrintableSoftBreaks(out);
        } else {
            // Mirrors joinQuotedPrintableSoftBreaks on counts alone. A value "=41=" has length 4
            // and one trailing '='; dropping it and taking "=42" gives length 6 and a run of 0,
            // which ends the loop. After an empty line the remaining run still stands, just as the
            // joined value would still end in '='.
            while (length > 0 && equals > 0 && !atEnd()) {
                --length;
                --equals;
                const std::string_view more = takeLine();
                if (more.empty())
                    continue;
                length += more.size();
                const std::size_t run = trailingEquals(more);
                equals = run == more.size() ? equals + run : run;
            }
        }
    } else if (out.isBase64()) {
        joinBase64Lines(out, wanted);
    }
    return out;
}

void ContentLineReader::parseNameAndParameters(std::string_view head, ContentLine& out) const
{
    std::size_t semicolon = head.find(';');
    std::string_view name = head.substr(0, semicolon);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos)
        name.remove_prefix(dot + 1); // "item1.TEL": the group only ties properties together
    out.name = upper(text::trimmed(name));
    while (semicolon != std::string_view::npos) {
        const std::size_t start = semicolon + 1;
        semicolon = head.find(';', start);
        const std::string_view token = text::trimmed(head.substr(start, semicolon - start));
        if (token.empty())
            continue;
        // Tested before adding, so the 100th parameter is accepted and the next one refused. Empty
        // tokens, as in "TEL;;CELL", do not count.
        if (out.parameters.size() == kMaxParameters)
            fail(out.line, "a property with more than " + std::to_string(kMaxParameters) +
                               " parameters; that is no vCard");
        out.parameters.push_back(parameterFrom(token));
    }
}

void ContentLineReader::append(ContentLine& out, std::string_view more) const
{
    // Tested before the bytes are added, so a value built from many lines never grows beyond the
    // limit.
    if (out.value.size() + more.size() > kMaxValueBytes)
        fail(out.line, "the value of " + std::string(text::truncated(out.name, kShownChars)) +
                           " is longer than " + sizeText(kMaxValueBytes) + "; that is no vCard");
    out.value += more;
}

void ContentLineReader::joinQuotedPrintableSoftBreaks(ContentLine& out)
{
    // Drops the '=' and looks at the new end each time, so a chain of soft breaks is followed to
    // its last line. At the end of the text a final '=' stays in the value. The line is added
    // untrimmed, as its leading spaces belong to the value.
    while (!out.value.empty() && out.value.back() == '=' && !atEnd()) {
        out.value.pop_back();
        append(out, takeLine());
    }
}

void ContentLineReader::joinBase64Lines(ContentLine& out, bool wanted)
{
    while (nextLineContinuesBase64()) {
        const std::string_view more = text::trimmed(takeLine());
        // Unwanted blocks are still consumed here; otherwise next() would take their lines for
        // malformed properties.
        if (wanted)
            append(out, more);
    }
}

} // namespace exchange
