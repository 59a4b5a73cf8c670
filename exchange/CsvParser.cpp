#include "CsvParser.h"

#include "ExchangeError.h"
#include "Text.h"

#include <csv.h>

#include <exception>
#include <new>

namespace exchange {
namespace {

// libcsv calls back with C function pointers; this carries the state through them. No exception
// may unwind through libcsv's C frames, so the callbacks keep the first one for later.
struct ParseState {
    const CsvParser::RowHandler* onRow;
    CsvRow row;
    std::size_t currentLine = 0;
    std::size_t recordStart = 0;
    bool recordPending = false;
    std::exception_ptr failure;

    void rethrowFailure() const
    {
        if (failure)
            std::rethrow_exception(failure);
    }
};

void onField(void* data, std::size_t length, void* context)
{
    auto* state = static_cast<ParseState*>(context);
    if (state->failure)
        return;
    try {
        state->row.fields.emplace_back(data ? static_cast<const char*>(data) : "",
                                       data ? length : 0);
    } catch (...) {
        state->failure = std::current_exception();
    }
}

void onRecordEnd(int, void* context)
{
    auto* state = static_cast<ParseState*>(context);
    if (state->failure)
        return;
    try {
        state->row.line = state->recordStart;
        (*state->onRow)(state->row);
        state->row.fields.clear();
    } catch (...) {
        state->failure = std::current_exception();
    }
    state->recordStart = state->currentLine; // a record may start later on the same line
    state->recordPending = false;
}

int keepSpaces(unsigned char)
{
    return 0;
}

// libcsv skips a line of nothing but a line end; such a line starts no record.
bool startsNoRecord(std::string_view line)
{
    return line.find_first_not_of("\r\n") == std::string_view::npos;
}

class Parser {
public:
    Parser(char delimiter, const std::string& fileName) : m_fileName(fileName)
    {
        if (csv_init(&m_parser, CSV_STRICT | CSV_STRICT_FINI) != 0)
            throw std::bad_alloc();
        csv_set_delim(&m_parser, static_cast<unsigned char>(delimiter));
        csv_set_space_func(&m_parser, keepSpaces);
    }
    ~Parser() { csv_free(&m_parser); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    void feedLine(std::string_view line, ParseState& state);
    void finish(ParseState& state);

private:
    [[noreturn]] void failAt(std::size_t line, const std::string& problem) const
    {
        throw ExchangeError({m_fileName, line}, problem);
    }
    void checkMemory() const
    {
        if (csv_error(const_cast<csv_parser*>(&m_parser)) == CSV_ENOMEM ||
            csv_error(const_cast<csv_parser*>(&m_parser)) == CSV_ETOOBIG)
            throw std::bad_alloc();
    }

    csv_parser m_parser{};
    const std::string& m_fileName;
};

void Parser::feedLine(std::string_view line, ParseState& state)
{
    ++state.currentLine;
    if (!state.recordPending && !startsNoRecord(line)) {
        state.recordStart = state.currentLine;
        state.recordPending = true;
    }
    const std::size_t used =
        csv_parse(&m_parser, line.data(), line.size(), onField, onRecordEnd, &state);
    state.rethrowFailure();
    if (used == line.size())
        return;
    checkMemory();
    failAt(state.currentLine,
           "quote mark out of place at column " +
               std::to_string(text::codePointCount(line.substr(0, used)) + 1) +
               " (a field with quote marks must be enclosed in them, and a quote mark inside it "
               "doubled)");
}

void Parser::finish(ParseState& state)
{
    const int status = csv_fini(&m_parser, onField, onRecordEnd, &state);
    state.rethrowFailure();
    if (status == 0)
        return;
    checkMemory();
    failAt(state.recordStart, "a quoted field begun on this line is never closed");
}

} // namespace

void CsvParser::parse(std::string_view text, char delimiter, const std::string& fileName,
                      const RowHandler& onRow)
{
    ParseState state;
    state.onRow = &onRow;
    Parser parser(delimiter, fileName);
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t newline = text.find('\n', offset);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        parser.feedLine(text.substr(offset, end - offset), state);
        offset = end;
    }
    parser.finish(state);
}

} // namespace exchange
