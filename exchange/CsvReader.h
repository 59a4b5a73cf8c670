#pragma once

// Reads address-book CSV files (RFC 4180): a header line naming the columns (CsvColumns), then
// one entry per row. Text is UTF-8, with or without a byte order mark, or Windows-1254
// (CsvOptions). Rows with every cell empty are skipped; columns the phone book has no field for
// give one note. Malformed files throw ExchangeError naming the line: an undecodable byte, a stray
// quote mark, a quoted field never closed, a header without any name column, and a row or cell
// past the bounds of CsvParser.
#include "CsvOptions.h"
#include "ReadResult.h"

#include <string>
#include <string_view>

namespace exchange {

class CsvReader {
public:
    // Hands each entry on as its row is read; Windows-1254 text is decoded a piece at a time.
    static void read(std::string_view bytes, const std::string& fileName, const CsvOptions& options,
                     ReadHandler& handler);
    static ReadResult read(std::string_view bytes, const std::string& fileName,
                           const CsvOptions& options = {});
};

} // namespace exchange
