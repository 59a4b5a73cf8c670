#pragma once

// Writes entries as CSV (RFC 4180) in UTF-8 without a byte order mark: the header line
// AD,SOYAD,TELEFON1,TELEFON2, then one line per entry, CRLF line ends, a field in quote marks
// when it holds a comma, a quote mark or a line break (quote marks inside doubled).
#include "Contact.h"

#include <ostream>
#include <string>
#include <string_view>

namespace exchange {

class CsvWriter {
public:
    // Writes the header line at once, so that an empty phone book still gives a readable file.
    explicit CsvWriter(std::ostream& out);

    void write(const Contact& contact);

private:
    void appendField(std::string_view value);

    std::ostream& m_out;
    std::string m_line;
};

} // namespace exchange
