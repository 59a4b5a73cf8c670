/*
 * Turns the bytes of a Paradox table into Contacts and hands them to a ReadHandler one at a time.
 * A TableReader serves a single call: it checks the raw bytes, opens those same bytes with pxlib
 * as an in-memory file, compares the two views of the record layout, then walks the record slots.
 * open() has to come before whatever uses m_px or m_doc. Problems with the table leave as
 * ExchangeError, possibly after earlier entries were handed on. The overload that returns a
 * ReadResult takes the same path through a ReadCollector.
 */
#include "ParadoxReader.h"

#include "CodePage.h"
#include "ExchangeError.h"
#include "ParadoxHeader.h"
#include "Text.h"

#include "LibPx.h"
#include "PhoneBookFields.h"

#include <array>
#include <cstdio>
#include <memory>
#include <optional>

namespace exchange {
namespace {

constexpr std::uint16_t kDefaultCodePage = 1254;
// The order matters: contactFrom() takes the places found for these names as first name, surname
// and the two numbers, and the arrays in fieldPlaces() have room for four.
constexpr const auto& kFieldNames = engine::kPhoneBookFields;

// pxlib reports through a callback; keep the last message for our error.
void rememberError(pxdoc_t*, int, const char* message, void* data)
{
    // A null message leaves the previous one standing. `data` is the address of m_pxlibMessage,
    // given to PX_new3 in open().
    if (message)
        *static_cast<std::string*>(data) = message;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A document exists only once pxlib was loaded.
struct DocumentDeleter {
    void operator()(pxdoc_t* doc) const
    {
        std::string ignored;
        const LibPx* px = LibPx::instance(ignored);
        px->PX_close(doc);
        px->PX_delete(doc);
    }
};

// Where a field lies in a record, in bytes from the record's start.
struct FieldPlace {
    std::size_t offset = 0;
    int length = 0;
};

// Keeps only a view of the bytes and a reference to the file name, so both must outlive the
// reader.
class TableReader {
public:
    TableReader(std::string_view bytes, const std::string& fileName)
        : m_bytes(bytes), m_fileName(fileName)
    {
    }

    void read(ReadHandler& handler);

private:
    // Records are numbered from 1, so the 0 here points at none of them.
    [[noreturn]] void fail(const std::string& problem) const
    {
        throw ExchangeError({m_fileName, 0}, problem);
    }
    ParadoxHeader checkedHeader() const;
    void open();
    void checkRecordLayout(const ParadoxHeader& header) const;
    std::size_t fieldsSize() const;
    std::array<FieldPlace, 4> fieldPlaces() const;
    Contact contactFrom(char* record, const std::array<FieldPlace, 4>& places, CodePage& page,
                        std::size_t number);
    std::unique_ptr<CodePage> codePageFor(const ParadoxHeader& header, ReadHandler& handler) const;
    std::string fieldText(char* record, const FieldPlace& place, CodePage& page,
                          std::size_t number);

    std::string_view m_bytes;
    const std::string& m_fileName;
    std::string m_pxlibMessage;
    std::unique_ptr<std::FILE, FileCloser> m_file;
    const LibPx* m_px = nullptr;
    // Declared last and so destroyed first: the document is closed while its stream and the string
    // its error callback writes to still exist.
    std::unique_ptr<pxdoc_t, DocumentDeleter> m_doc;
};

// read() gets its header only through here, because recordsInBlocks() is valid only after
// problemWith() has found nothing.
ParadoxHeader TableReader::checkedHeader() const
{
    std::optional<ParadoxHeader> header = ParadoxHeader::parse(m_bytes);
    if (!header)
        fail("not a Paradox table");
    if (std::optional<std::string> problem = header->problemWith(m_bytes))
        fail("damaged or unreadable Paradox table: " + *problem);
    return *header;
}

void TableReader::open()
{
    std::string problem;
    m_px = LibPx::instance(problem);
    if (!m_px)
        fail("Paradox tables cannot be read here: " + problem);
    // pxlib reads through a FILE; the bytes are already in memory and stay as they were checked.
    m_file.reset(::fmemopen(const_cast<char*>(m_bytes.data()), m_bytes.size(), "rb"));
    if (!m_file)
        fail("cannot be opened for reading");
    // The document is given the address of m_pxlibMessage, so this object must not move while the
    // document lives.
    m_doc.reset(m_px->PX_new3(rememberError, nullptr, nullptr, nullptr, &m_pxlibMessage));
    if (!m_doc)
        throw std::bad_alloc();
    if (m_px->PX_open_fp(m_doc.get(), m_file.get()) < 0) {
        // When a data block cannot be read, pxlib frees its list of blocks but keeps pointing at
        // it, and PX_delete would free it again. A failed opening leaves no list alive.
        m_doc->px_indexdata = nullptr;
        m_doc->px_indexdatalen = 0;
        // Throwing destroys the reader and so runs DocumentDeleter on this document; the two
        // fields above must be cleared by then.
        fail("pxlib cannot read the table: " + m_pxlibMessage);
    }
}

// A field's offset is the sum of the lengths before it: fields of 20, 20 and 15 bytes start at 0,
// 20 and 40. A field with the right name but another type counts as absent, and of two matching
// fields the later one wins.
std::array<FieldPlace, 4> TableReader::fieldPlaces() const
{
    std::array<std::optional<FieldPlace>, 4> found;
    const int count = m_px->PX_get_num_fields(m_doc.get());
    std::size_t offset = 0;
    for (int i = 0; i < count; ++i) {
        const pxfield_t* field = m_px->PX_get_field(m_doc.get(), i);
        for (std::size_t k = 0; field && k < kFieldNames.size(); ++k) {
            if (field->px_fname && text::equalsIgnoringAsciiCase(field->px_fname, kFieldNames[k]) &&
                field->px_ftype == pxfAlpha)
                found[k] = FieldPlace{offset, field->px_flen};
        }
        // Unwanted fields move the offset too, since the places of all later fields depend on
        // them.
        offset += field ? static_cast<std::size_t>(field->px_flen) : 0;
    }
    std::array<FieldPlace, 4> places;
    for (std::size_t k = 0; k < kFieldNames.size(); ++k) {
        if (!found[k])
            fail("not a phone book table: it has no text field " + std::string(kFieldNames[k]));
        // After the loop `offset` is the total of the field lengths, which checkRecordLayout() has
        // compared with the record size.
        if (found[k]->length <= 0 ||
            found[k]->offset + static_cast<std::size_t>(found[k]->length) > offset)
            fail("damaged or unreadable Paradox table: a field lies outside the record");
        places[k] = *found[k];
    }
    return places;
}

std::size_t TableReader::fieldsSize() const
{
    std::size_t size = 0;
    for (int i = 0; i < m_px->PX_get_num_fields(m_doc.get()); ++i) {
        const pxfield_t* field = m_px->PX_get_field(m_doc.get(), i);
        size += field && field->px_flen > 0 ? static_cast<std::size_t>(field->px_flen) : 0;
    }
    return size;
}

// Called once the fields are known to fit, so a table refused for its fields produces no notice
// first. Number 857 is looked up as "CP857".
std::unique_ptr<CodePage> TableReader::codePageFor(const ParadoxHeader& header,
                                                   ReadHandler& handler) const
{
    std::uint16_t number = header.codePage;
    if (number == 0) {
        number = kDefaultCodePage;
        handler.notice({Notice::Level::Note,
                        {m_fileName, 0},
                        "the table names no code page; read as Windows-1254"});
    }
    const std::string name = "CP" + std::to_string(number);
    if (!CodePage::isKnown(name))
        fail("the table's code page " + std::to_string(number) + " is not known to this system");
    return std::make_unique<CodePage>(name);
}

std::string TableReader::fieldText(char* record, const FieldPlace& place, CodePage& page,
                                   std::size_t number)
{
    char* value = nullptr;
    // No value is not an error: the entry simply gets an empty text.
    if (m_px->PX_get_data_alpha(m_doc.get(), record + place.offset, place.length, &value) <= 0 ||
        !value)
        return {};
    // Copied before the release below, and only up to the first zero byte. The value has to go
    // back through the document's own free function.
    const std::string bytes(value);
    m_doc->free(m_doc.get(), value);
    std::size_t bad = 0;
    std::optional<std::string> text = page.toUtf8(bytes, bad);
    if (!text)
        throw ExchangeError({m_fileName, number, Origin::Unit::Record},
                            "byte " + text::hexByte(static_cast<unsigned char>(bytes[bad])) +
                                " has no character in code page " + page.name());
    return std::move(*text);
}

// pxlib's record size, the header's and the sum of the fields must all agree. read() sizes its
// buffer by the header, pxlib fills it and fieldText() reads at the summed offsets, so a
// difference could lead outside the buffer. A header size of 55 passes with fields of 20, 20 and
// 15 bytes, but not with 20, 20 and 10.
void TableReader::checkRecordLayout(const ParadoxHeader& header) const
{
    const int recordSize = m_px->PX_get_recordsize(m_doc.get());
    if (recordSize != header.recordSize || fieldsSize() != header.recordSize)
        fail("damaged or unreadable Paradox table: its fields do not add up to its records");
}

Contact TableReader::contactFrom(char* record, const std::array<FieldPlace, 4>& places,
                                 CodePage& page, std::size_t number)
{
    Contact contact;
    contact.origin = {m_fileName, number, Origin::Unit::Record};
    contact.ad = fieldText(record, places[0], page, number);
    contact.soyad = fieldText(record, places[1], page, number);
    contact.telefon1 = fieldText(record, places[2], page, number);
    contact.telefon2 = fieldText(record, places[3], page, number);
    return contact;
}

void TableReader::read(ReadHandler& handler)
{
    const ParadoxHeader header = checkedHeader();
    open();
    checkRecordLayout(header);
    const std::array<FieldPlace, 4> places = fieldPlaces();
    std::unique_ptr<CodePage> page = codePageFor(header, handler);
    // One buffer serves all records; fieldText() copies what it needs before the next record
    // overwrites it.
    std::vector<char> record(header.recordSize);
    const std::size_t slots = header.recordsInBlocks(m_bytes);
    for (std::size_t r = 0; r < slots; ++r) {
        int deleted = 0; // 0: pxlib gives only records that are not deleted
        pxdatablockinfo_t block{};
        // A slot that yields no record is skipped but still counted: if the second slot gives
        // nothing, the entry from the third still carries number 3.
        if (m_px->PX_get_record2(m_doc.get(), static_cast<int>(r), record.data(), &deleted, &block))
            handler.contact(contactFrom(record.data(), places, *page, r + 1));
    }
}

} // namespace

void ParadoxReader::read(std::string_view bytes, const std::string& fileName, ReadHandler& handler)
{
    TableReader(bytes, fileName).read(handler);
}

// When reading throws, the entries collected so far are lost with `result`.
ReadResult ParadoxReader::read(std::string_view bytes, const std::string& fileName)
{
    ReadResult result;
    ReadCollector collector(result);
    read(bytes, fileName, collector);
    return result;
}

} // namespace exchange
