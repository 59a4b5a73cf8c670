/*
 * Writes each contact as one CSV line: every field passes through the same guarding and quoting
 * into a line buffer reused between calls, which then goes to the stream in a single write.
 */
#include "CsvWriter.h"

namespace exchange {

CsvWriter::CsvWriter(std::ostream& out, Values values) : m_out(out), m_values(values)
{
    m_out << "AD,SOYAD,TELEFON1,TELEFON2\r\n";
}

bool CsvWriter::looksLikeFormula(std::string_view value)
{
    if (value.empty())
        return false;
    switch (value.front()) {
    case '=':
    case '@':
    case '\t':
    case '\r':
        return true;
    case '+':
    case '-':
        // Beginning at index 1 skips the sign itself: "+90 532" and a lone "-" find nothing else
        // and pass as numbers, while "-2+3" stops at its second '+' and counts as a formula.
        return value.find_first_not_of("0123456789 .-()", 1) != std::string_view::npos;
    default:
        return false;
    }
}

void CsvWriter::appendField(std::string_view value)
{
    const bool guarded = m_values == Values::Guarded && looksLikeFormula(value);
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        if (guarded)
            m_line += '\'';
        m_line += value;
        return;
    }
    m_line += '"';
    // The apostrophe goes inside the quote marks, so that it is part of the cell's value: =A,B
    // becomes "'=A,B".
    if (guarded)
        m_line += '\'';
    for (char c : value) {
        if (c == '"')
            m_line += '"';
        m_line += c;
    }
    m_line += '"';
}

void CsvWriter::write(const Contact& contact)
{
    m_line.clear();
    appendField(contact.ad);
    m_line += ',';
    appendField(contact.soyad);
    m_line += ',';
    appendField(contact.telefon1);
    m_line += ',';
    appendField(contact.telefon2);
    m_line += "\r\n";
    m_out.write(m_line.data(), static_cast<std::streamsize>(m_line.size()));
}

} // namespace exchange
