#pragma once

// Splits vCard text into content lines. Handles both line ends (CRLF, LF), folding (a line that
// begins with a space or tab continues the one before), QUOTED-PRINTABLE soft line breaks (a
// value that ends with "=" continues on the next line, as vCard 2.1 writers do without
// indenting it) and vCard 2.1 BASE64 blocks whose lines are not indented. Blank lines are
// skipped. Works in one pass over the text, without recursion.
#include "ContentLine.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace exchange {

class ContentLineReader {
public:
    // `text` must outlive the reader; `fileName` is for error messages.
    ContentLineReader(std::string_view text, std::string fileName);

    // The next content line, or nullopt at the end. Throws ExchangeError for a line that is not
    // NAME[;PARAMS]:VALUE.
    std::optional<ContentLine> next();

private:
    bool atEnd() const { return m_offset >= m_text.size(); }
    std::string_view peekLine() const;
    std::string_view takeLine();
    bool nextLineIsFolded() const;
    bool nextLineContinuesBase64() const;
    void parseNameAndParameters(std::string_view head, ContentLine& out) const;
    void joinQuotedPrintableSoftBreaks(ContentLine& out);
    void joinBase64Lines(ContentLine& out);

    std::string_view m_text;
    std::string m_fileName;
    std::size_t m_offset = 0;
    std::size_t m_line = 0; // number of the line last taken
};

} // namespace exchange
