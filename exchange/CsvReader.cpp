#include "CsvReader.h"

#include "CodePage.h"
#include "CsvColumns.h"
#include "CsvParser.h"
#include "ExchangeError.h"
#include "Text.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace exchange {
namespace {

constexpr std::size_t kMaxNamesInNote = 12;

std::string fromWindows1254(std::string_view bytes, const std::string& fileName)
{
    CodePage page("CP1254");
    std::size_t bad = 0;
    std::optional<std::string> text = page.toUtf8(bytes, bad);
    if (!text)
        throw ExchangeError({fileName, text::lineAt(bytes, bad)},
                            "byte " + text::hexByte(static_cast<unsigned char>(bytes[bad])) +
                                " has no character in Windows-1254");
    return std::move(*text);
}

// The file's text in UTF-8, and a note when it had to be guessed as Windows-1254.
std::string decodedText(std::string_view bytes, const std::string& fileName,
                        CsvOptions::Encoding encoding, ReadResult& result)
{
    if (encoding == CsvOptions::Encoding::Windows1254)
        return fromWindows1254(bytes, fileName);
    const std::string_view withoutBom = text::withoutBom(bytes);
    const std::optional<std::size_t> bad = text::invalidUtf8Offset(withoutBom);
    if (!bad)
        return std::string(withoutBom);
    // A byte order mark says UTF-8: bytes that are not are damage, not another code page.
    if (encoding == CsvOptions::Encoding::Utf8 || withoutBom.size() < bytes.size())
        throw ExchangeError({fileName, text::lineAt(withoutBom, *bad)},
                            "byte " + text::hexByte(static_cast<unsigned char>(withoutBom[*bad])) +
                                " is not valid UTF-8 (is the file in Windows-1254?)");
    result.notices.push_back({Notice::Level::Note,
                              {fileName, text::lineAt(withoutBom, *bad)},
                              "not UTF-8 here; the file is read as Windows-1254"});
    return fromWindows1254(bytes, fileName);
}

// The delimiter the header line uses more: ';' where spreadsheets of comma-decimal countries,
// Turkey among them, write it, else ','.
char detectedDelimiter(std::string_view text)
{
    std::size_t commas = 0;
    std::size_t semicolons = 0;
    bool quoted = false;
    for (char c : text.substr(0, text.find('\n'))) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ',')
            ++commas;
        else if (!quoted && c == ';')
            ++semicolons;
    }
    return semicolons > commas ? ';' : ',';
}

std::string listed(const std::vector<std::string>& names)
{
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < kMaxNamesInNote; ++i)
        out += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > kMaxNamesInNote)
        out += " and " + std::to_string(names.size() - kMaxNamesInNote) + " more";
    return out;
}

bool isEmptyRow(const CsvRow& row)
{
    return std::all_of(row.fields.begin(), row.fields.end(),
                       [](const std::string& f) { return text::trimmed(f).empty(); });
}

class RowReader {
public:
    RowReader(const std::string& fileName, ReadResult& result)
        : m_fileName(fileName), m_result(result)
    {
    }

    void take(CsvRow& row)
    {
        if (!m_columns)
            takeHeader(row);
        else if (!isEmptyRow(row))
            takeEntry(row);
    }

    void finish() const
    {
        if (!m_columns)
            throw ExchangeError({m_fileName, 0}, "empty: no header line naming the columns");
    }

private:
    void takeHeader(const CsvRow& row)
    {
        m_columns.emplace(row.fields);
        if (!m_columns->hasNameColumn())
            throw ExchangeError({m_fileName, row.line},
                                "the header line names no column for a name (such as AD, SOYAD, "
                                "First Name, Last Name or Name)");
        if (!m_columns->ignoredNames().empty())
            m_result.notices.push_back({Notice::Level::Note,
                                        {m_fileName, row.line},
                                        "columns ignored: " + listed(m_columns->ignoredNames())});
    }

    void takeEntry(const CsvRow& row)
    {
        Contact contact = m_columns->contactFrom(row.fields);
        contact.origin = {m_fileName, row.line};
        m_result.contacts.push_back(std::move(contact));
    }

    const std::string& m_fileName;
    ReadResult& m_result;
    std::optional<CsvColumns> m_columns;
};

} // namespace

ReadResult CsvReader::read(std::string_view bytes, const std::string& fileName,
                           const CsvOptions& options)
{
    ReadResult result;
    const std::string text = decodedText(bytes, fileName, options.encoding, result);
    const char delimiter = options.delimiter ? options.delimiter : detectedDelimiter(text);
    RowReader rows(fileName, result);
    CsvParser::parse(text, delimiter, fileName, [&rows](CsvRow& row) { rows.take(row); });
    rows.finish();
    return result;
}

} // namespace exchange
