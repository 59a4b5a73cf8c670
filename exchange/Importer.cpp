#include "Importer.h"

#include "Text.h"

#include <array>
#include <utility>

namespace exchange {
namespace {

constexpr std::size_t kNameInMessage = 40;

// The entry as a message names it: its first name, shortened when long.
std::string entryName(const Contact& contact)
{
    const std::string_view shortName = text::truncated(contact.ad, kNameInMessage);
    return "\"" + std::string(shortName) + (shortName.size() < contact.ad.size() ? "...\"" : "\"");
}

// Composed as the book stores text, and without the blanks that phones and spreadsheets leave
// around values: "Ayşe " would otherwise be a first name of its own beside "Ayşe".
void normalize(Contact& contact)
{
    for (std::string* field : {&contact.ad, &contact.soyad, &contact.telefon1, &contact.telefon2})
        *field = std::string(text::trimmed(text::nfc(*field)));
}

} // namespace

Importer::Importer(PhoneBookSink& sink, ImportOptions options)
    : m_sink(sink), m_options(std::move(options))
{
}

ImportSummary Importer::importFiles(const std::vector<std::filesystem::path>& files)
{
    ImportFiles read(files, m_options.read, m_options.limits);
    return importFrom(read);
}

ImportSummary Importer::importFrom(ImportFiles& files)
{
    ImportSummary summary;
    for (Notice& notice : files.notices())
        summary.addNotice(std::move(notice));
    const std::size_t total = files.entries();
    std::size_t done = 0;
    files.replay([&](Contact& contact) {
        importOne(contact, summary);
        progress(++done, total);
    });
    return summary;
}

ImportSummary Importer::importContacts(std::vector<Contact> contacts, std::vector<Notice> notices)
{
    ImportSummary summary;
    for (Notice& notice : notices)
        summary.addNotice(std::move(notice));
    const std::size_t total = contacts.size();
    for (std::size_t i = 0; i < total; ++i) {
        importOne(contacts[i], summary);
        progress(i + 1, total);
    }
    return summary;
}

void Importer::progress(std::size_t done, std::size_t total) const
{
    if (m_options.onProgress && (done % kProgressInterval == 0 || done == total))
        m_options.onProgress(done, total);
}

void Importer::importOne(Contact& contact, ImportSummary& summary)
{
    removeNulCharacters(contact, summary);
    normalize(contact); // trimmed from here on: a blank value is an empty one
    if (!takeSurnameAsFirstName(contact) && contact.ad.empty()) {
        summary.addNotice({Notice::Level::Warning, contact.origin, "entry without a name skipped"});
        ++summary.skipped;
        return;
    }
    cutLongValues(contact, summary);
    addOrSettleDuplicate(contact, summary);
}

bool Importer::takeSurnameAsFirstName(Contact& contact) const
{
    if (!contact.ad.empty() || contact.soyad.empty())
        return false;
    contact.ad = std::exchange(contact.soyad, std::string());
    return true;
}

// A NUL is never meant in a name or a number, and a server cannot store one (its text holds none):
// it is taken out, with a warning, rather than left for a store to end the value at it.
void Importer::removeNulCharacters(Contact& contact, ImportSummary& summary) const
{
    const std::array<std::string*, 4> values{&contact.ad, &contact.soyad, &contact.telefon1,
                                             &contact.telefon2};
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::erase(*values[i], '\0') == 0)
            continue;
        summary.addNotice({Notice::Level::Warning, contact.origin,
                           "entry " + entryName(contact) + ": " +
                               std::string(engine::kPhoneBookFields[i]) +
                               " held a NUL character; removed"});
    }
}

void Importer::cutLongValues(Contact& contact, ImportSummary& summary) const
{
    const std::array<std::string*, 4> values{&contact.ad, &contact.soyad, &contact.telefon1,
                                             &contact.telefon2};
    const std::string limit = std::to_string(kMaxChars);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::string& value = *values[i];
        if (text::codePointCount(value) <= kMaxChars)
            continue;
        value = std::string(text::truncated(value, kMaxChars));
        summary.addNotice({Notice::Level::Warning, contact.origin,
                           "entry " + entryName(contact) + ": " +
                               std::string(engine::kPhoneBookFields[i]) + " is longer than " +
                               limit + " characters; cut to " + limit});
    }
}

void Importer::addOrSettleDuplicate(Contact& contact, ImportSummary& summary)
{
    if (m_sink.hasFirstName(contact.ad)) {
        switch (m_options.onDuplicate) {
        case DuplicatePolicy::Skip:
            ++summary.skipped;
            return;
        case DuplicatePolicy::Replace:
            m_sink.replace(contact);
            ++summary.replaced;
            if (!summary.firstImported)
                summary.firstImported = contact.ad;
            return;
        case DuplicatePolicy::Number:
            contact.ad = freeNumberedName(contact.ad);
            break;
        }
    }
    m_sink.add(contact);
    ++summary.added;
    if (!summary.firstImported)
        summary.firstImported = contact.ad;
}

// "Ali (2)", "Ali (3)" ... the first not taken, cut so that the whole stays within 100
// characters.
std::string Importer::freeNumberedName(const std::string& ad)
{
    // A forgotten name starts again at 2: the numbers taken meanwhile are still taken, and the
    // first free one is found all the same.
    if (m_nextNumber.size() >= kMaxRememberedNames && !m_nextNumber.contains(ad))
        m_nextNumber.clear();
    std::size_t& next = m_nextNumber.try_emplace(ad, 2).first->second;
    while (true) {
        std::string candidate = numberedName(ad, next++);
        if (!m_sink.hasFirstName(candidate))
            return candidate;
    }
}

} // namespace exchange
