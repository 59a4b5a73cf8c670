#include "CsvWriter.h"

namespace exchange {

CsvWriter::CsvWriter(std::ostream& out) : m_out(out)
{
    m_out << "AD,SOYAD,TELEFON1,TELEFON2\r\n";
}

void CsvWriter::appendField(std::string_view value)
{
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        m_line += value;
        return;
    }
    m_line += '"';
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
