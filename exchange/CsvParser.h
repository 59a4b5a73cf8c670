#pragma once

// Splits RFC 4180 text into rows with libcsv, strictly: a quote mark in an unquoted field, text
// after a closing quote and a quoted field never closed are errors. Spaces around fields are kept
// (they are data), blank lines are skipped, and every row knows the line it starts on, so that
// messages can name it even when quoted fields span lines.
//
// The text may come in pieces, split anywhere, and only the cells of the columns the caller
// keeps are copied out, so that memory stays small whatever the file holds. A row of more than
// kMaxCells cells, or a cell longer than kMaxCellBytes, is an error: no address book has one.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace exchange {

struct CsvRow {
    std::size_t line = 0;
    std::vector<std::string> fields; // the cells of the kept columns; the others empty
    bool blank = true;               // every cell, kept or not, empty or only spaces
};

class CsvParser {
public:
    static constexpr std::size_t kMaxCells = 10'000;
    static constexpr std::size_t kMaxCellBytes = std::size_t{1} << 20;

    using RowHandler = std::function<void(CsvRow&)>;

    // `onRow` is called for every row in order. Every method throws ExchangeError naming
    // `fileName` and the line for malformed text.
    CsvParser(char delimiter, const std::string& fileName, RowHandler onRow);
    ~CsvParser();
    CsvParser(const CsvParser&) = delete;
    CsvParser& operator=(const CsvParser&) = delete;

    // From the next row on, a cell keeps its text only when its column's entry in `kept` holds.
    // Until then, every cell does.
    void keepColumns(std::vector<bool> kept);
    // The next piece of the text.
    void feed(std::string_view text);
    // The end of the text.
    void finish();

    // The whole text at once, every cell kept.
    static void parse(std::string_view text, char delimiter, const std::string& fileName,
                      const RowHandler& onRow);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace exchange
