#include "Importer.h"

#include "Text.h"

#include <array>
#include <iterator>
#include <utility>

namespace exchange {
namespace {

constexpr std::size_t kNameInMessage = 40;

// Blank as the book would store it: a value is cut to 100 characters, so one whose first 100
// characters are spaces is as blank as an empty one.
bool isBlank(const std::string& value)
{
    return text::trimmed(text::truncated(value, Importer::kMaxChars)).empty();
}

// The entry as a message names it: its first name, shortened when long.
std::string entryName(const Contact& contact)
{
    const std::string_view shortName = text::truncated(contact.ad, kNameInMessage);
    return "\"" + std::string(shortName) + (shortName.size() < contact.ad.size() ? "...\"" : "\"");
}

void normalize(Contact& contact)
{
    for (std::string* field : {&contact.ad, &contact.soyad, &contact.telefon1, &contact.telefon2})
        *field = text::nfc(*field);
}

} // namespace

Importer::Importer(PhoneBookSink& sink, ImportOptions options)
    : m_sink(sink), m_options(std::move(options))
{
}

ImportSummary Importer::importFiles(const std::vector<std::filesystem::path>& files)
{
    std::vector<Contact> contacts;
    std::vector<Notice> notices;
    for (const std::filesystem::path& file : files) {
        ReadResult result = ContactFileReader::read(file, m_options.read);
        std::move(result.contacts.begin(), result.contacts.end(), std::back_inserter(contacts));
        std::move(result.notices.begin(), result.notices.end(), std::back_inserter(notices));
    }
    return importContacts(std::move(contacts), std::move(notices));
}

ImportSummary Importer::importContacts(std::vector<Contact> contacts, std::vector<Notice> notices)
{
    ImportSummary summary;
    summary.notices = std::move(notices);
    const std::size_t total = contacts.size();
    for (std::size_t i = 0; i < total; ++i) {
        importOne(contacts[i], summary);
        if (m_options.onProgress && ((i + 1) % kProgressInterval == 0 || i + 1 == total))
            m_options.onProgress(i + 1, total);
    }
    return summary;
}

void Importer::importOne(Contact& contact, ImportSummary& summary)
{
    normalize(contact);
    if (!takeSurnameAsFirstName(contact) && isBlank(contact.ad)) {
        summary.notices.push_back(
            {Notice::Level::Warning, contact.origin, "entry without a name skipped"});
        ++summary.skipped;
        return;
    }
    cutLongValues(contact, summary);
    addOrSettleDuplicate(contact, summary);
}

bool Importer::takeSurnameAsFirstName(Contact& contact) const
{
    if (!isBlank(contact.ad) || isBlank(contact.soyad))
        return false;
    contact.ad = std::exchange(contact.soyad, std::string());
    return true;
}

void Importer::cutLongValues(Contact& contact, ImportSummary& summary) const
{
    const std::array<std::pair<const char*, std::string*>, 4> fields{
        {{"AD", &contact.ad},
         {"SOYAD", &contact.soyad},
         {"TELEFON1", &contact.telefon1},
         {"TELEFON2", &contact.telefon2}}};
    for (const auto& [name, value] : fields) {
        if (text::codePointCount(*value) <= kMaxChars)
            continue;
        *value = std::string(text::truncated(*value, kMaxChars));
        summary.notices.push_back({Notice::Level::Warning, contact.origin,
                                   "entry " + entryName(contact) + ": " + name +
                                       " is longer than 100 characters; cut to 100"});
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
    std::size_t& next = m_nextNumber.try_emplace(ad, 2).first->second;
    while (true) {
        const std::string suffix = " (" + std::to_string(next++) + ")";
        std::string candidate =
            std::string(text::truncated(ad, kMaxChars - text::codePointCount(suffix))) + suffix;
        if (!m_sink.hasFirstName(candidate))
            return candidate;
    }
}

} // namespace exchange
