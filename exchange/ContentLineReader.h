#pragma once

// Splits vCard text into content lines. Handles the line ends (CRLF, LF, CR CR LF), folding (a line
// that begins with a space or tab continues the one before), QUOTED-PRINTABLE soft line breaks (a
// value that ends with "=" continues on the next line, as vCard 2.1 writers do without
// indenting it) and vCard 2.1 BASE64 blocks whose lines are not indented. Blank lines are
// skipped, also between a line and the folded lines that continue it. Works forward through the
// text, without recursion.
//
// Memory stays small whatever the file holds: a logical line is measured where it lies in the
// text, and only its name and parameters (at most kMaxHeadBytes, at most kMaxParameters
// parameters) and the values of the properties the caller wants (at most kMaxValueBytes each)
// are copied out. Other properties, a photo of many megabytes among them, come with an empty
// value, having taken the same lines they would have with theirs.
#include "ContentLine.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace exchange {

class ContentLineReader {
public:
    static constexpr std::size_t kMaxHeadBytes = std::size_t{64} << 10;
    static constexpr std::size_t kMaxParameters = 100;
    static constexpr std::size_t kMaxValueBytes = std::size_t{1} << 20;

    // Whether the value of the property named so (upper case) is wanted.
    using ValueFilter = std::function<bool(std::string_view name)>;

    // `text` must outlive the reader; `fileName` is for error messages. Without `wanted`, every
    // value is wanted.
    ContentLineReader(std::string_view text, std::string fileName, ValueFilter wanted = {});

    // The next content line, or nullopt at the end. Throws ExchangeError for a line that is not
    // NAME[;PARAMS]:VALUE, and for one past the limits above.
    std::optional<ContentLine> next();

private:
    struct Line {
        std::string_view text; // without the line end
        std::size_t next;      // where the line after it begins
    };
    // The logical line at the reader's offset as it lies in the text: the pieces it is made of.
    struct Logical {
        std::size_t length = 0;
        std::size_t separator = std::string::npos; // the ':' before the value
        std::size_t end = 0;                       // offset of the line after it
        std::size_t lines = 0;                     // physical lines it takes
        std::size_t trailingEquals = 0;            // the run of '=' it ends with
    };

    bool atEnd() const { return m_offset >= m_text.size(); }
    Line lineFrom(std::size_t offset) const;
    bool isFoldedAt(std::size_t offset) const;
    std::optional<Line> foldedLineAfter(std::size_t offset, std::size_t& lines) const;
    std::string_view peekLine() const { return lineFrom(m_offset).text; }
    std::string_view takeLine();
    bool nextLineContinuesBase64() const;
    template <typename Visit> std::size_t forEachPiece(Visit visit, std::size_t& lines) const;
    Logical measure() const;
    std::string copied(std::size_t from, std::size_t to) const;
    [[noreturn]] void fail(std::size_t line, const std::string& problem) const;
    void parseNameAndParameters(std::string_view head, ContentLine& out) const;
    void joinQuotedPrintableSoftBreaks(ContentLine& out);
    void joinBase64Lines(ContentLine& out, bool wanted);
    void append(ContentLine& out, std::string_view more) const;

    std::string_view m_text;
    std::string m_fileName;
    ValueFilter m_wanted;
    std::size_t m_offset = 0;
    std::size_t m_line = 0; // number of the line last taken
};

} // namespace exchange
