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
// Windows-1254 text is decoded this much at a time.
constexpr std::size_t kDecodedBytes = std::size_t{64} << 10;

[[noreturn]] void failUndecodable(std::string_view bytes, std::size_t bad,
                                  const std::string& fileName)
{
    throw ExchangeError({fileName, text::lineAt(bytes, bad)},
                        "byte " + text::hexByte(static_cast<unsigned char>(bytes[bad])) +
                            " has no character in Windows-1254");
}

// Reads Windows-1254 text a piece at a time, so that its UTF-8 is never all in memory at once.
class Windows1254 {
public:
    Windows1254(std::string_view bytes, const std::string& fileName)
        : m_bytes(bytes), m_fileName(fileName), m_page("CP1254")
    {
    }

    // Throws for the first byte that has no character, before any text is read.
    void check()
    {
        forEachPiece([](std::string_view) {});
    }

    template <typename Visit> void forEachPiece(Visit visit)
    {
        for (std::size_t offset = 0; offset < m_bytes.size(); offset += kDecodedBytes) {
            const std::string_view piece = m_bytes.substr(offset, kDecodedBytes);
            std::size_t bad = 0;
            std::optional<std::string> text = m_page.toUtf8(piece, bad);
            if (!text)
                failUndecodable(m_bytes, offset + bad, m_fileName);
            visit(std::string_view(*text));
        }
    }

private:
    std::string_view m_bytes;
    const std::string& m_fileName;
    CodePage m_page;
};

// The file's text: UTF-8 where it lies, or Windows-1254 to be decoded; and a note when the
// encoding had to be guessed as Windows-1254.
struct FileText {
    std::string_view utf8;
    std::optional<std::string_view> windows1254;
};

FileText fileText(std::string_view bytes, const std::string& fileName,
                  CsvOptions::Encoding encoding, ReadHandler& handler)
{
    if (encoding == CsvOptions::Encoding::Windows1254) {
        Windows1254(bytes, fileName).check();
        return {{}, bytes};
    }
    const std::string_view withoutBom = text::withoutBom(bytes);
    const std::optional<std::size_t> bad = text::invalidUtf8Offset(withoutBom);
    if (!bad)
        return {withoutBom, std::nullopt};
    // A byte order mark says UTF-8: bytes that are not are damage, not another code page.
    if (encoding == CsvOptions::Encoding::Utf8 || withoutBom.size() < bytes.size())
        throw ExchangeError({fileName, text::lineAt(withoutBom, *bad)},
                            "byte " + text::hexByte(static_cast<unsigned char>(withoutBom[*bad])) +
                                " is not valid UTF-8 (is the file in Windows-1254?)");
    Windows1254(bytes, fileName).check();
    handler.notice({Notice::Level::Note,
                    {fileName, text::lineAt(withoutBom, *bad)},
                    "not UTF-8 here; the file is read as Windows-1254"});
    return {{}, bytes};
}

// The delimiter the header line uses more: ';' where spreadsheets of comma-decimal countries,
// Turkey among them, write it, else ','. Windows-1254 writes these characters as ASCII does, so
// its bytes are counted as they are.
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

class RowReader {
public:
    RowReader(const std::string& fileName, ReadHandler& handler)
        : m_fileName(fileName), m_handler(handler)
    {
    }

    void take(CsvRow& row, CsvParser& parser)
    {
        if (!m_columns) {
            takeHeader(row);
            // The rows after the header keep the text of the columns an entry is made of only.
            parser.keepColumns(m_columns->usedColumns(row.fields.size()));
        } else if (!row.blank) {
            takeEntry(row);
        }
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
            m_handler.notice({Notice::Level::Note,
                              {m_fileName, row.line},
                              "columns ignored: " + listed(m_columns->ignoredNames())});
    }

    void takeEntry(const CsvRow& row)
    {
        Contact contact = m_columns->contactFrom(row.fields);
        contact.origin = {m_fileName, row.line};
        m_handler.contact(std::move(contact));
    }

    const std::string& m_fileName;
    ReadHandler& m_handler;
    std::optional<CsvColumns> m_columns;
};

} // namespace

void CsvReader::read(std::string_view bytes, const std::string& fileName, const CsvOptions& options,
                     ReadHandler& handler)
{
    const FileText text = fileText(bytes, fileName, options.encoding, handler);
    const char delimiter = options.delimiter
                               ? options.delimiter
                               : detectedDelimiter(text.windows1254.value_or(text.utf8));
    RowReader rows(fileName, handler);
    std::unique_ptr<CsvParser> parser;
    parser = std::make_unique<CsvParser>(
        delimiter, fileName, [&rows, &parser](CsvRow& row) { rows.take(row, *parser); });
    if (text.windows1254)
        Windows1254(*text.windows1254, fileName).forEachPiece([&](std::string_view piece) {
            parser->feed(piece);
        });
    else
        parser->feed(text.utf8);
    parser->finish();
    rows.finish();
}

ReadResult CsvReader::read(std::string_view bytes, const std::string& fileName,
                           const CsvOptions& options)
{
    ReadResult result;
    ReadCollector collector(result);
    read(bytes, fileName, options, collector);
    return result;
}

} // namespace exchange
