// pelinta-exchange-bench: reading 100,000 vCards and writing 200,000 entries, the speed bars of
// imports and exports, and the card editor on a phone's card as a sync changes it. Entries come
// from the name generator, so that names and numbers look like a Turkish phone book's. The import
// figure covers the files and the import rules; the phone book's own writing is the storage
// engine's bulk insert, measured with the engine.
#include "CardEdit.h"
#include "CsvReader.h"
#include "CsvWriter.h"
#include "Importer.h"
#include "NameGenerator.h"
#include "PhoneBook.h"
#include "StoreExport.h"
#include "StoreImport.h"
#include "TableFile.h"
#include "VCardReader.h"
#include "VCardWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

using exchange::Contact;

// The card and CSV texts take the first kCardsRead of the entries by unchecked index, so this must
// not exceed kEntriesWritten.
constexpr int kCardsRead = 100'000;
constexpr int kEntriesWritten = 200'000;

// Generated on the first call and kept, so all benchmarks work on the same contacts. Code that
// must not time the generation calls this before its loop.
const std::vector<Contact>& entries()
{
    static const std::vector<Contact> made = [] {
        std::vector<Contact> out;
        tools::NameGenerator names;
        for (int i = 0; i < kEntriesWritten; ++i) {
            std::vector<std::string> f = names.next();
            out.push_back({f[0], f[1], f[2], f[3], {}});
        }
        return out;
    }();
    return made;
}

// Escapes bytes from 0x80 up, "=" because it starts an escape, and ";" because it separates the
// parts of a name. For the letter ş, UTF-8 bytes C5 9F, the result is "=C5=9F": 0xC5 >> 4 is 12,
// the digit C, and 0xC5 & 15 is 5.
std::string quotedPrintable(const std::string& text)
{
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, since a signed char would make bytes from 0x80 up negative, and with them the
    // index into kHex.
    for (unsigned char c : text) {
        if (c < 0x80 && c != '=' && c != ';') {
            out += static_cast<char>(c);
            continue;
        }
        out += '=';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// As phones export: vCard 2.1, names in quoted-printable UTF-8, typed numbers, a photo-less card.
std::string phoneExport(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        const Contact& c = entries()[static_cast<std::size_t>(i)];
        text += "BEGIN:VCARD\r\nVERSION:2.1\r\n";
        // N holds five parts, surname first, and the last three stay empty. The separators are
        // added outside quotedPrintable(), which would otherwise escape them.
        text += "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" + quotedPrintable(c.soyad) + ";" +
                quotedPrintable(c.ad) + ";;;\r\n";
        text +=
            "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" + quotedPrintable(c.ad + " " + c.soyad) +
            "\r\n";
        text += "TEL;CELL:" + c.telefon1 + "\r\n";
        // An entry without a second number gets no TEL line at all, rather than an empty one.
        if (!c.telefon2.empty())
            text += "TEL;HOME:" + c.telefon2 + "\r\n";
        text += "END:VCARD\r\n";
    }
    return text;
}

// The same contacts through the program's own writer, so that both vCard reading figures cover the
// same people in two styles of card.
std::string ourExport(int count)
{
    std::ostringstream out;
    exchange::VCardWriter writer(out);
    for (int i = 0; i < count; ++i)
        writer.write(entries()[static_cast<std::size_t>(i)]);
    return out.str();
}

// Stands in for the phone book: answers whether a first name is taken, as a unique index would.
class KeySetSink : public exchange::PhoneBookSink {
public:
    // Sees the names added earlier in the same import, so a first name repeated within the file is
    // reported as taken.
    bool hasFirstName(const std::string& ad) override { return m_keys.count(ad) != 0; }
    void add(const Contact& c) override { m_keys.insert(c.ad); }
    // Only first names are kept, and a replacement leaves the name as it is, so there is nothing
    // to store.
    void replace(const Contact&) override {}

private:
    std::unordered_set<std::string> m_keys;
};

// `make` chooses the style of card. Its text is built once before the loop, which leaves only the
// parsing inside the timing.
void BM_ReadVCards(benchmark::State& state, std::string (*make)(int))
{
    const std::string text = make(kCardsRead);
    for (auto _ : state) {
        auto result = exchange::VCardReader::read(text, "bench.vcf");
        benchmark::DoNotOptimize(result.contacts.data());
    }
    state.SetItemsProcessed(state.iterations() * kCardsRead);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_ImportVCardFile(benchmark::State& state)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "pelinta-bench.vcf";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the first import reads it.
    std::ofstream(file, std::ios::binary) << phoneExport(kCardsRead);
    for (auto _ : state) {
        // A new sink for each pass: with the old one, the second pass would find the first names
        // already taken and measure conflicts instead of additions.
        KeySetSink sink;
        auto summary = exchange::Importer(sink).importFiles({file});
        benchmark::DoNotOptimize(summary.added);
    }
    std::filesystem::remove(file);
    state.SetItemsProcessed(state.iterations() * kCardsRead);
}

// `args` follow the stream into the writer's constructor; the registrations below pass none.
template <typename Writer, typename... Args> void BM_Write(benchmark::State& state, Args... args)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "pelinta-bench.out";
    // Makes the contacts now, so that the first pass does not pay for generating them.
    entries();
    for (auto _ : state) {
        // Declared before the writer and so destroyed after it. The stream closes within the pass,
        // which puts the final flush to the file into the measured time.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        Writer writer(out, args...);
        for (const Contact& c : entries())
            writer.write(c);
    }
    std::filesystem::remove(file);
    state.SetItemsProcessed(state.iterations() * kEntriesWritten);
}

void BM_ReadCsv(benchmark::State& state)
{
    // The CSV text is written in memory beforehand, so neither the writer nor the disk enters the
    // figure.
    std::ostringstream out;
    exchange::CsvWriter writer(out);
    for (int i = 0; i < kCardsRead; ++i)
        writer.write(entries()[static_cast<std::size_t>(i)]);
    const std::string text = out.str();
    for (auto _ : state) {
        auto result = exchange::CsvReader::read(text, "bench.csv");
        benchmark::DoNotOptimize(result.contacts.data());
    }
    state.SetItemsProcessed(state.iterations() * kCardsRead);
}

// A fresh, empty phone book in a temporary directory, removed again at the end.
class ScratchBook {
public:
    // The process id keeps two runs at the same time apart. A directory left by an earlier process
    // with the same id is cleared first.
    ScratchBook()
        : m_directory(std::filesystem::temp_directory_path() /
                      ("pelinta-bench-book-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(m_directory);
        std::filesystem::create_directories(m_directory);
        PhoneBook::Create(m_directory);
    }
    ~ScratchBook() { std::filesystem::remove_all(m_directory); }
    std::unique_ptr<engine::TableFile> open()
    {
        return engine::TableFile::open(m_directory, PhoneBook::TableName);
    }

private:
    std::filesystem::path m_directory;
};

// The whole import as pelinta-table runs it: read, rules, and the durable write of every entry.
void BM_ImportVCardsIntoPhoneBook(benchmark::State& state)
{
    // BM_ImportVCardFile uses the same path. Benchmarks run one after another, and each writes the
    // file before its loop and removes it afterwards.
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "pelinta-bench.vcf";
    std::ofstream(file, std::ios::binary) << phoneExport(kCardsRead);
    for (auto _ : state) {
        // Creating and opening the book is setup and stays out of the timing. Each pass needs an
        // empty book, or its import would meet the names of the pass before.
        state.PauseTiming();
        ScratchBook book;
        // Must come after `book`, so that the table is closed before the book's directory is
        // deleted.
        auto table = book.open();
        state.ResumeTiming();
        auto summary = exchange::StoreImport::run(*table, {file}, {});
        benchmark::DoNotOptimize(summary.added);
    }
    std::filesystem::remove(file);
    state.SetItemsProcessed(state.iterations() * kCardsRead);
}

void BM_ExportPhoneBook(benchmark::State& state, exchange::StoreExport::Kind kind)
{
    ScratchBook book;
    auto table = book.open();
    {
        // Filled once, outside the timing, as the export only reads. The block ends the bulk load
        // before the first export begins.
        auto load = table->startBulkLoad();
        for (const Contact& c : entries())
            load->insert({c.ad, c.soyad, c.telefon1, c.telefon2});
        load->commit();
    }
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "pelinta-bench.out";
    for (auto _ : state) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        benchmark::DoNotOptimize(exchange::StoreExport::run(*table, out, kind));
    }
    std::filesystem::remove(file);
    state.SetItemsProcessed(state.iterations() * kEntriesWritten);
}

} // namespace

// A phone's card with a photo of 48 KiB, folded as phones fold base64, and five numbers.
std::string phoneCard()
{
    std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Y\u0131lmaz;Ay\u015fe;Nur;;\r\n"
                       "FN:Ay\u015fe Nur Y\u0131lmaz\r\nUID:bench-1\r\n"
                       "item1.TEL;type=CELL;type=pref:+90 532 111 22 33\r\n"
                       "item1.X-ABLabel:_$!<Mobile>!$_\r\nTEL;TYPE=HOME:0212 444 55 66\r\n"
                       "TEL;TYPE=WORK:0216 777 88 99\r\nTEL;TYPE=FAX:0216 777 88 90\r\n"
                       "TEL:0312 123 45 67\r\nEMAIL;TYPE=INTERNET:ayse@example.org\r\n"
                       "PHOTO;ENCODING=b;TYPE=JPEG:";
    const std::string base64(64 * 1024, 'Q');
    for (std::size_t at = 0; at < base64.size(); at += 74)
        card += (at == 0 ? "" : " ") + base64.substr(at, 74) + "\r\n";
    return card + "END:VCARD\r\n";
}

// What a sync does with a card it reads and then changes: the entry it gives, and the card
// changed to hold the entry with a new number.
void BM_EditPhoneCard(benchmark::State& state, bool readOnce)
{
    const std::string card = phoneCard();
    for (auto _ : state) {
        if (readOnce) {
            const exchange::CardEdit edit(card, "bench");
            Contact changed = edit.entry()->contact;
            changed.telefon2 = "0212 000 00 00";
            benchmark::DoNotOptimize(edit.applied(changed));
        } else {
            Contact changed = exchange::CardEdit::entryOf(card, "bench")->contact;
            changed.telefon2 = "0212 000 00 00";
            benchmark::DoNotOptimize(exchange::CardEdit::applied(card, changed, "bench"));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * card.size()));
}

// The counts in these names are plain text: when kCardsRead or kEntriesWritten changes, the names
// have to be changed by hand.
BENCHMARK(BM_ImportVCardsIntoPhoneBook)
    ->Name("BM_ImportVCards/into_phone_book_100k")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportPhoneBook, vcard_4_0_200k, exchange::StoreExport::Kind::VCard)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportPhoneBook, csv_200k, exchange::StoreExport::Kind::Csv)
    ->Unit(benchmark::kMillisecond);
// The third argument is passed on as `make`, and the second becomes the part of the name after the
// slash.
BENCHMARK_CAPTURE(BM_ReadVCards, phone_2_1_quoted_printable_100k, phoneExport)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadVCards, ours_4_0_100k, ourExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportVCardFile)
    ->Name("BM_ImportVCardFile/rules_without_storage_100k")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCsv)->Name("BM_ReadCsv/100k")->Unit(benchmark::kMillisecond);
// The template argument selects the writer, and the same loop then serves both formats.
BENCHMARK_TEMPLATE(BM_Write, exchange::VCardWriter)
    ->Name("BM_WriteVCard/4_0_200k")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Write, exchange::CsvWriter)
    ->Name("BM_WriteCsv/200k")
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_EditPhoneCard, read_once, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EditPhoneCard, read_for_each_call, false)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
