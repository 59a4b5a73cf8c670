#pragma once

// Writes entries as CSV (RFC 4180) in UTF-8 without a byte order mark: the header line
// AD,SOYAD,TELEFON1,TELEFON2, then one line per entry, CRLF line ends, a field in quote marks
// when it holds a comma, a quote mark or a line break (quote marks inside doubled).
//
// A spreadsheet opening the file would take a value that begins with '=', '@', '+', '-', a tab or
// a carriage return for a formula, and a formula can run commands or send the sheet's data
// away. Such a value is written with an apostrophe before it, which the spreadsheet shows as
// text; a telephone number ("+90 532 111 22 33", "-") stays as it is. Values::Raw writes every
// value as stored, for programs that read the file as data.
#include "Contact.h"

#include <ostream>
#include <string>
#include <string_view>

namespace exchange {

class CsvWriter {
public:
    enum class Values { Guarded, Raw };

    // Writes the header line at once, so that an empty phone book still gives a readable file.
    explicit CsvWriter(std::ostream& out, Values values = Values::Guarded);

    void write(const Contact& contact);

    // Whether a spreadsheet would evaluate `value`: it begins with '=', '@', a tab or a carriage
    // return, or with '+' or '-' followed by anything but a telephone number's digits, spaces,
    // dots, dashes and parentheses.
    static bool looksLikeFormula(std::string_view value);

private:
    void appendField(std::string_view value);

    std::ostream& m_out;
    Values m_values;
    std::string m_line;
};

} // namespace exchange
