#include "CsvParser.h"

#include "ExchangeError.h"
#include "Text.h"

#include <csv.h>

#include <algorithm>
#include <exception>
#include <new>

namespace exchange {
namespace {

// libcsv is fed at most this much at a time, so that a cell past the limit is caught soon.
constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

int keepSpaces(unsigned char)
{
    return 0;
}

// libcsv skips a line of nothing but a line end; such a line starts no record.
bool startsNoRecord(std::string_view text)
{
    return text.find_first_not_of("\r\n") == std::string_view::npos;
}

std::string sizeText(std::size_t bytes)
{
    return std::to_string(bytes >> 20) + " MiB";
}

} // namespace

// libcsv calls back with C function pointers; this carries the state through them. No exception
// may unwind through libcsv's C frames, so the callbacks keep the first one for later.
struct CsvParser::State {
    State(char delimiter, const std::string& fileName, RowHandler onRow)
        : fileName(fileName), onRow(std::move(onRow))
    {
        if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0)
            throw std::bad_alloc();
        csv_set_delim(&parser, static_cast<unsigned char>(delimiter));
        csv_set_space_func(&parser, keepSpaces);
        // libcsv grows its buffer for a cell by this much at a time: by its own 128 bytes, a
        // long cell costs thousands of copies.
        csv_set_blk_size(&parser, kPieceBytes);
    }
    ~State() { csv_free(&parser); }

    void feedPiece(std::string_view piece);
    static void onField(void* data, std::size_t length, void* context);
    static void onRecordEnd(int, void* context);
    void rethrowFailure() const
    {
        if (failure)
            std::rethrow_exception(failure);
    }
    [[noreturn]] void failAt(std::size_t line, const std::string& problem) const
    {
        throw ExchangeError({fileName, line}, problem);
    }
    void checkMemory()
    {
        if (csv_error(&parser) == CSV_ENOMEM || csv_error(&parser) == CSV_ETOOBIG)
            throw std::bad_alloc();
    }
    void checkCellSize(std::size_t bytes) const
    {
        if (bytes > kMaxCellBytes)
            failAt(currentLine,
                   "a cell longer than " + sizeText(kMaxCellBytes) + "; that is no address book");
    }

    csv_parser parser{};
    std::string fileName;
    RowHandler onRow;
    std::vector<bool> kept;
    bool keepAll = true;
    CsvRow row;
    std::size_t cells = 0; // in the row so far
    std::size_t currentLine = 0;
    std::size_t column = 0; // code points of the current line fed so far
    bool atLineStart = true;
    std::size_t recordStart = 0;
    bool recordPending = false;
    std::exception_ptr failure;
};

void CsvParser::State::onField(void* data, std::size_t length, void* context)
{
    auto* state = static_cast<State*>(context);
    if (state->failure)
        return;
    try {
        const std::string_view cell(data ? static_cast<const char*>(data) : "", data ? length : 0);
        state->checkCellSize(cell.size());
        const std::size_t index = state->cells++;
        if (state->cells > CsvParser::kMaxCells)
            state->failAt(state->recordStart, "a row of more than " +
                                                  std::to_string(CsvParser::kMaxCells) +
                                                  " cells; that is no address book");
        state->row.blank = state->row.blank && text::trimmed(cell).empty();
        if (state->keepAll || (index < state->kept.size() && state->kept[index]))
            state->row.fields.emplace_back(cell);
        else
            state->row.fields.emplace_back();
    } catch (...) {
        state->failure = std::current_exception();
    }
}

void CsvParser::State::onRecordEnd(int, void* context)
{
    auto* state = static_cast<State*>(context);
    if (state->failure)
        return;
    try {
        state->row.line = state->recordStart;
        state->onRow(state->row);
        state->row.fields.clear();
        state->row.blank = true;
        state->cells = 0;
    } catch (...) {
        state->failure = std::current_exception();
    }
    state->recordStart = state->currentLine; // a record may start later on the same line
    state->recordPending = false;
}

// One piece of at most one line.
void CsvParser::State::feedPiece(std::string_view piece)
{
    if (atLineStart) {
        ++currentLine;
        column = 0;
        atLineStart = false;
    }
    if (!recordPending && !startsNoRecord(piece)) {
        recordStart = currentLine;
        recordPending = true;
    }
    const std::size_t used =
        csv_parse(&parser, piece.data(), piece.size(), onField, onRecordEnd, this);
    rethrowFailure();
    if (used != piece.size()) {
        checkMemory();
        failAt(currentLine,
               "quote mark out of place at column " +
                   std::to_string(column + text::codePointCount(piece.substr(0, used)) + 1) +
                   " (a field with quote marks must be enclosed in them, and a quote mark "
                   "inside it doubled)");
    }
    checkCellSize(parser.entry_pos);
    column += text::codePointCount(piece);
    atLineStart = piece.back() == '\n';
}

CsvParser::CsvParser(char delimiter, const std::string& fileName, RowHandler onRow)
    : m_state(std::make_unique<State>(delimiter, fileName, std::move(onRow)))
{
}

CsvParser::~CsvParser() = default;

void CsvParser::keepColumns(std::vector<bool> kept)
{
    m_state->kept = std::move(kept);
    m_state->keepAll = false;
}

void CsvParser::feed(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t newline = text.substr(0, kPieceBytes).find('\n');
        const std::size_t length =
            newline == std::string_view::npos ? std::min(text.size(), kPieceBytes) : newline + 1;
        m_state->feedPiece(text.substr(0, length));
        text.remove_prefix(length);
    }
}

void CsvParser::finish()
{
    State& state = *m_state;
    const int status = csv_fini(&state.parser, State::onField, State::onRecordEnd, &state);
    state.rethrowFailure();
    if (status == 0)
        return;
    state.checkMemory();
    state.failAt(state.recordStart, "a quoted field begun on this line is never closed");
}

void CsvParser::parse(std::string_view text, char delimiter, const std::string& fileName,
                      const RowHandler& onRow)
{
    CsvParser parser(delimiter, fileName, onRow);
    parser.feed(text);
    parser.finish();
}

} // namespace exchange
