#pragma once

// The import rules that do not need the database, driving a PhoneBookSink:
//  1. Every file is read and checked before the sink hears of any entry, so a malformed file
//     (ExchangeError), or files past the import's limits (ImportLimits), leave the phone book as
//     it was. The entries are then read again and handed to the sink one at a time, never all
//     kept in memory (ImportFiles).
//  2. Text is brought to Unicode NFC, the form the phone book stores; a NUL character is taken
//     out of a value, with a warning naming the entry and the field.
//  3. An entry with a surname but no first name takes the surname as its first name, the key
//     the phone book is ordered and searched by; an entry with neither is skipped with a warning.
//  4. A value longer than 100 characters is cut to 100, with a warning naming the entry.
//  5. A first name the phone book already has (or that this import added earlier) is skipped,
//     replaced or numbered, as DuplicatePolicy says.
//
//     Importer importer(sink, {.onDuplicate = DuplicatePolicy::Number});
//     ImportSummary summary = importer.importFiles({"contacts.vcf", "old/telefon.db"});
//     std::cout << summary.line() << '\n';   // "12 added, 0 replaced, 1 skipped"
#include "Contact.h"
#include "ContactFileReader.h"
#include "DuplicatePolicy.h"
#include "ImportFiles.h"
#include "ImportSummary.h"
#include "PhoneBookFields.h"
#include "PhoneBookSink.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace exchange {

struct ImportOptions {
    DuplicatePolicy onDuplicate = DuplicatePolicy::Skip;
    ReadOptions read;
    // Called with (entries done, entries in all) every kProgressInterval entries and at the end.
    std::function<void(std::size_t, std::size_t)> onProgress;
    ImportLimits limits;
};

class Importer {
public:
    static constexpr std::size_t kMaxChars = engine::kPhoneBookFieldSize;
    static constexpr std::size_t kProgressInterval = 1000;

    explicit Importer(PhoneBookSink& sink, ImportOptions options = {});

    // The numbers to try next after this many first names are forgotten and found again, so
    // that an import of millions of different names keeps no map of millions.
    static constexpr std::size_t kMaxRememberedNames = 10'000;

    // Throws ExchangeError, before touching the sink, for any file that cannot be read and for
    // files past options.limits.
    ImportSummary importFiles(const std::vector<std::filesystem::path>& files);
    // Files already read and checked; their entries are read again one at a time.
    ImportSummary importFrom(ImportFiles& files);
    // Entries already read; `notices` are the readers', passed on in the summary.
    ImportSummary importContacts(std::vector<Contact> contacts, std::vector<Notice> notices = {});

private:
    void importOne(Contact& contact, ImportSummary& summary);
    void progress(std::size_t done, std::size_t total) const;
    void removeNulCharacters(Contact& contact, ImportSummary& summary) const;
    bool takeSurnameAsFirstName(Contact& contact) const;
    void cutLongValues(Contact& contact, ImportSummary& summary) const;
    void addOrSettleDuplicate(Contact& contact, ImportSummary& summary);
    std::string freeNumberedName(const std::string& ad);

    PhoneBookSink& m_sink;
    ImportOptions m_options;
    // The number to try next after a first name, so that many equal names cost no rescans.
    std::unordered_map<std::string, std::size_t> m_nextNumber;
};

} // namespace exchange
