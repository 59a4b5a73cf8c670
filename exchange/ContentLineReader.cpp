#include "ContentLineReader.h"

#include "ExchangeError.h"
#include "Text.h"

#include <algorithm>

namespace exchange {
namespace {

bool isBlank(std::string_view line)
{
    return text::trimmed(line).empty();
}

// The offset of the first ':' outside double quotes (parameter values may be quoted and hold
// colons); a stray quote falls back to the first ':' of all.
std::size_t valueSeparator(std::string_view logical)
{
    bool quoted = false;
    for (std::size_t i = 0; i < logical.size(); ++i) {
        if (logical[i] == '"')
            quoted = !quoted;
        else if (logical[i] == ':' && !quoted)
            return i;
    }
    return logical.find(':');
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

} // namespace

ContentLineReader::ContentLineReader(std::string_view text, std::string fileName)
    : m_text(text), m_fileName(std::move(fileName))
{
}

std::string_view ContentLineReader::peekLine() const
{
    const std::size_t end = std::min(m_text.find('\n', m_offset), m_text.size());
    std::string_view line = m_text.substr(m_offset, end - m_offset);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::string_view ContentLineReader::takeLine()
{
    const std::string_view line = peekLine();
    const std::size_t end = m_text.find('\n', m_offset);
    m_offset = end == std::string_view::npos ? m_text.size() : end + 1;
    ++m_line;
    return line;
}

bool ContentLineReader::nextLineIsFolded() const
{
    if (atEnd())
        return false;
    const char first = m_text[m_offset];
    return (first == ' ' || first == '\t') && !isBlank(peekLine());
}

bool ContentLineReader::nextLineContinuesBase64() const
{
    if (atEnd())
        return false;
    const std::string_view line = peekLine();
    return !isBlank(line) && line.find(':') == std::string_view::npos;
}

std::optional<ContentLine> ContentLineReader::next()
{
    while (!atEnd() && isBlank(peekLine()))
        takeLine();
    if (atEnd())
        return std::nullopt;

    ContentLine out;
    out.line = m_line + 1;
    std::string logical(takeLine());
    while (nextLineIsFolded())
        logical += takeLine().substr(1);

    const std::size_t colon = valueSeparator(logical);
    if (colon == std::string::npos) {
        throw ExchangeError({m_fileName, out.line},
                            "expected a property such as \"TEL:...\", found \"" +
                                std::string(text::truncated(logical, 40)) + "\"");
    }
    parseNameAndParameters(std::string_view(logical).substr(0, colon), out);
    out.value = logical.substr(colon + 1);
    if (out.isQuotedPrintable())
        joinQuotedPrintableSoftBreaks(out);
    else if (out.isBase64())
        joinBase64Lines(out);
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
        if (!token.empty())
            out.parameters.push_back(parameterFrom(token));
    }
}

void ContentLineReader::joinQuotedPrintableSoftBreaks(ContentLine& out)
{
    while (!out.value.empty() && out.value.back() == '=' && !atEnd()) {
        out.value.pop_back();
        out.value += takeLine();
    }
}

void ContentLineReader::joinBase64Lines(ContentLine& out)
{
    while (nextLineContinuesBase64())
        out.value += text::trimmed(takeLine());
}

} // namespace exchange
