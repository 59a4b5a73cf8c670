#pragma once

// Splits RFC 4180 text into rows with libcsv, strictly: a quote mark in an unquoted field, text
// after a closing quote and a quoted field never closed are errors. Spaces around fields are kept
// (they are data), blank lines are skipped, and every row knows the line it starts on, so that
// messages can name it even when quoted fields span lines.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace exchange {

struct CsvRow {
    std::size_t line = 0;
    std::vector<std::string> fields;
};

class CsvParser {
public:
    using RowHandler = std::function<void(CsvRow&)>;

    // Calls `onRow` for every row in order. Throws ExchangeError naming `fileName` and the line
    // for malformed text.
    static void parse(std::string_view text, char delimiter, const std::string& fileName,
                      const RowHandler& onRow);
};

} // namespace exchange
