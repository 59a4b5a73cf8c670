/*
 * Maps the columns of a CSV header to roles once, then turns each row into a Contact by those
 * roles. The constructor classifies every header cell, drops general phone columns when the
 * table's own number columns are present, and ties each numbered phone value to its label column.
 * contactFrom then walks m_columns in header order, joining name parts, and leaves the choice
 * among general phone columns to PhoneChoice through offerPhones. Rows may be shorter than the
 * header, so each access to a cell checks the index first.
 */
#include "CsvColumns.h"

#include "FullName.h"
#include "Text.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace exchange {
namespace {

using Kind = PhoneChoice::Kind;

// A header name that stands for a phone column, with the kind and preference its numbers are
// offered with.
struct PhoneName {
    std::string_view name;
    Kind kind;
    int preference;
};

// Names in these tables must be in ASCII lower case, because classify lowers only ASCII letters
// before it compares whole names.
constexpr std::array kFirstNames{std::string_view("ad"),         std::string_view("adı"),
                                 std::string_view("first name"), std::string_view("first"),
                                 std::string_view("firstname"),  std::string_view("given name"),
                                 std::string_view("given")};
// A capital İ is not ASCII and survives the lowering, so "İkinci ad" needs its own entry beside
// "ikinci ad".
constexpr std::array kMiddleNames{std::string_view("middle name"), std::string_view("middle"),
                                  std::string_view("additional name"),
                                  std::string_view("ikinci ad"), std::string_view("İkinci ad")};
constexpr std::array kLastNames{std::string_view("soyad"),       std::string_view("soyadı"),
                                std::string_view("soyadi"),      std::string_view("last name"),
                                std::string_view("last"),        std::string_view("lastname"),
                                std::string_view("family name"), std::string_view("surname")};
constexpr std::array kWholeNames{std::string_view("name"),         std::string_view("full name"),
                                 std::string_view("display name"), std::string_view("ad soyad"),
                                 std::string_view("ad soyadı"),    std::string_view("adı soyadı"),
                                 std::string_view("isim")};

// Preference 1 marks the general or primary number; the rest have 0. Listing a name here is all it
// takes to have its column offered as a phone. A name that is also in one of the name tables above
// would never be looked up here, since classify tries those first.
constexpr std::array kPhoneNames{
    PhoneName{"primary phone", Kind::Other, 1},
    PhoneName{"phone", Kind::Other, 1},
    PhoneName{"telephone", Kind::Other, 1},
    PhoneName{"telefon", Kind::Other, 1},
    PhoneName{"birincil telefon", Kind::Other, 1},
    PhoneName{"mobile phone", Kind::Mobile, 0},
    PhoneName{"mobile phone 2", Kind::Mobile, 0},
    PhoneName{"mobile", Kind::Mobile, 0},
    PhoneName{"mobile number", Kind::Mobile, 0},
    PhoneName{"cell phone", Kind::Mobile, 0},
    PhoneName{"cell", Kind::Mobile, 0},
    PhoneName{"cep telefonu", Kind::Mobile, 0},
    PhoneName{"cep", Kind::Mobile, 0},
    PhoneName{"gsm", Kind::Mobile, 0},
    PhoneName{"home phone", Kind::Home, 0},
    PhoneName{"home phone 2", Kind::Home, 0},
    PhoneName{"home", Kind::Home, 0},
    PhoneName{"ev telefonu", Kind::Home, 0},
    PhoneName{"ev telefonu 2", Kind::Home, 0},
    PhoneName{"business phone", Kind::Work, 0},
    PhoneName{"business phone 2", Kind::Work, 0},
    PhoneName{"work phone", Kind::Work, 0},
    PhoneName{"work", Kind::Work, 0},
    PhoneName{"company main phone", Kind::Work, 0},
    PhoneName{"İş telefonu", Kind::Work, 0},
    PhoneName{"iş telefonu", Kind::Work, 0},
    PhoneName{"İş telefonu 2", Kind::Work, 0},
    PhoneName{"other phone", Kind::Other, 0},
    PhoneName{"diğer telefon", Kind::Other, 0},
    PhoneName{"car phone", Kind::Other, 0},
    PhoneName{"radio phone", Kind::Other, 0},
    PhoneName{"assistant's phone", Kind::Other, 0},
    PhoneName{"callback", Kind::Other, 0},
    PhoneName{"isdn", Kind::Other, 0},
    PhoneName{"pager", Kind::Other, 0},
    PhoneName{"pager number", Kind::Other, 0},
    PhoneName{"fax", Kind::Other, 0},
    PhoneName{"fax number", Kind::Other, 0},
    PhoneName{"home fax", Kind::Other, 0},
    PhoneName{"business fax", Kind::Other, 0},
    PhoneName{"other fax", Kind::Other, 0},
    PhoneName{"faks", Kind::Other, 0},
};

template <typename Names> bool isOneOf(std::string_view name, const Names& names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// "phone 2 - value" -> {"phone 2", "value"}; nothing for other names.
bool splitNumberedPhone(std::string_view name, std::string& group, std::string& part)
{
    constexpr std::string_view kPrefix = "phone ";
    constexpr std::string_view kSeparator = " - ";
    if (name.substr(0, kPrefix.size()) != kPrefix)
        return false;
    // In "phone - value" the separator is found at 5, inside the prefix. The length below then
    // wraps around, `number` becomes "- value", and the digit check refuses it. In "phone  -
    // value", with two spaces, it is found at 6 and refused here, as there is no number.
    const std::size_t separator = name.find(kSeparator);
    if (separator == std::string_view::npos || separator == kPrefix.size())
        return false;
    const std::string_view number = name.substr(kPrefix.size(), separator - kPrefix.size());
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // The group keeps the prefix and number, "phone 2", so the value and label columns of one
    // phone share the same key.
    group = name.substr(0, separator);
    part = name.substr(separator + kSeparator.size());
    return true;
}

bool contains(std::string_view text, std::string_view word)
{
    return text.find(word) != std::string_view::npos;
}

// The kind a web address book's label names: "Mobile", "* Home", "İş", "Work Fax" ...
std::pair<Kind, int> kindFromLabel(std::string_view label)
{
    const std::string lower = text::asciiLower(text::trimmed(label));
    std::string_view rest = lower;
    int preference = 0;
    // A leading "* " marks the preferred entry: "* Home" gives Home with preference 1, "Home"
    // gives Home with 0.
    if (rest.substr(0, 2) == "* ") {
        preference = 1;
        rest.remove_prefix(2);
    }
    // Must come before the tests below, or "Work Fax" would count as a work phone and "Home Fax"
    // as a home one.
    if (contains(rest, "fax") || contains(rest, "faks") || contains(rest, "pager"))
        return {Kind::Other, preference};
    if (contains(rest, "mobile") || contains(rest, "cell") || contains(rest, "cep") ||
        contains(rest, "gsm"))
        return {Kind::Mobile, preference};
    // "ev" must be the whole label, since those two letters also occur inside other words.
    if (contains(rest, "home") || rest == "ev")
        return {Kind::Home, preference};
    // Both spellings are tested because the lowering leaves the non-ASCII İ alone.
    if (contains(rest, "work") || contains(rest, "business") || contains(rest, "iş") ||
        contains(rest, "İş"))
        return {Kind::Work, preference};
    // An empty or unfamiliar label ends here, so its number is still offered, as Other.
    return {Kind::Other, preference};
}

} // namespace

CsvColumns::CsvColumns(const std::vector<std::string>& header)
{
    for (std::size_t i = 0; i < header.size(); ++i)
        classify(header[i], i);
    // Our own two number columns say where each number goes; other number columns would only
    // compete with them.
    if (hasRole(Role::Telefon1) || hasRole(Role::Telefon2)) {
        // The names are recorded before the columns are erased, as the erased entries hold the
        // indexes into the header. Label columns go too, since they serve only the phone values.
        for (const Column& column : m_columns) {
            if (column.role == Role::Phone || column.role == Role::PhoneLabel)
                m_ignored.push_back(header[column.index]);
        }
        std::erase_if(m_columns, [](const Column& c) {
            return c.role == Role::Phone || c.role == Role::PhoneLabel;
        });
    }
    // Each numbered phone value's label column (the first of its group), found once rather
    // than at every row.
    std::unordered_map<std::string, std::size_t> labels;
    for (const Column& c : m_columns) {
        // try_emplace keeps the first entry, so if a group has both a "type" and a "label" column,
        // the one further left counts.
        if (c.role == Role::PhoneLabel)
            labels.try_emplace(c.group, c.index);
    }
    for (Column& value : m_columns) {
        const auto label = labels.find(value.group);
        // Phones recognized by a plain header name have no group and are passed over; their kind
        // comes from the header instead.
        if (value.role == Role::Phone && !value.group.empty() && label != labels.end())
            value.label = label->second;
    }
}

// Marks the columns that feed a contact. Those dropped in the constructor or never recognized stay
// false, and indexes beyond `count` are skipped.
std::vector<bool> CsvColumns::usedColumns(std::size_t count) const
{
    std::vector<bool> used(count, false);
    for (const Column& c : m_columns) {
        if (c.index < count)
            used[c.index] = true;
    }
    return used;
}

// The first matching test decides the role. The two exact names of the table come first, then name
// columns, numbered phones and the plain phone names. "Phone 1 - Value" is lowered and split into
// group "phone 1" and part "value". A numbered phone column with some other part falls through to
// the lookup and ends among the ignored. An empty header cell gets neither a role nor a note.
void CsvColumns::classify(const std::string& original, std::size_t index)
{
    const std::string name = text::asciiLower(text::trimmed(original));
    std::string group;
    std::string part;
    if (name.empty())
        return;
    if (name == "telefon1")
        add(index, Role::Telefon1);
    else if (name == "telefon2")
        add(index, Role::Telefon2);
    else if (isOneOf(name, kFirstNames))
        add(index, Role::FirstName);
    else if (isOneOf(name, kMiddleNames))
        add(index, Role::MiddleName);
    else if (isOneOf(name, kLastNames))
        add(index, Role::LastName);
    else if (isOneOf(name, kWholeNames))
        add(index, Role::WholeName);
    else if (splitNumberedPhone(name, group, part) && part == "value")
        add(index, Role::Phone, Kind::Other, 0, group);
    else if (splitNumberedPhone(name, group, part) && (part == "type" || part == "label"))
        add(index, Role::PhoneLabel, Kind::Other, 0, group);
    else {
        const auto phone = std::find_if(kPhoneNames.begin(), kPhoneNames.end(),
                                        [&name](const PhoneName& p) { return p.name == name; });
        if (phone == kPhoneNames.end()) {
            // Only for a note, which shows a dozen: a long name need not be kept whole.
            m_ignored.emplace_back(text::truncated(original, kMaxIgnoredNameChars));
            return;
        }
        add(index, Role::Phone, phone->kind, phone->preference);
    }
}

void CsvColumns::add(std::size_t index, Role role, PhoneChoice::Kind kind, int preference,
                     std::string group)
{
    m_columns.push_back({index, role, kind, preference, std::move(group)});
}

bool CsvColumns::hasRole(Role role) const
{
    return std::any_of(m_columns.begin(), m_columns.end(),
                       [role](const Column& c) { return c.role == role; });
}

bool CsvColumns::hasNameColumn() const
{
    return hasRole(Role::FirstName) || hasRole(Role::MiddleName) || hasRole(Role::LastName) ||
           hasRole(Role::WholeName);
}

std::string CsvColumns::labelFor(const Column& value, const std::vector<std::string>& row) const
{
    // A row that ends before the label column gives an empty label, which kindFromLabel reads as
    // Other with preference 0.
    return value.label < row.size() ? row[value.label] : std::string();
}

// Offers every number in the row to `choice`, in header order.
void CsvColumns::offerPhones(const std::vector<std::string>& row, PhoneChoice& choice) const
{
    constexpr std::string_view kJoiner = " ::: ";
    for (const Column& c : m_columns) {
        if (c.role != Role::Phone || c.index >= row.size())
            continue;
        // Numbered phones take their kind from the label in this very row, so one column can hold
        // a mobile in one row and a work number in the next.
        auto [kind, preference] =
            c.group.empty() ? std::pair(c.kind, c.preference) : kindFromLabel(labelFor(c, row));
        std::string_view cell = row[c.index];
        while (true) {
            // One cell may hold several numbers. In "111 ::: 222" the joiner is at 3, so "111" is
            // offered, 8 bytes are dropped and "222" is offered with the same kind and preference.
            // Without a joiner the substr takes the whole cell.
            const std::size_t joiner = cell.find(kJoiner);
            choice.offer(cell.substr(0, joiner), kind, preference);
            if (joiner == std::string_view::npos)
                break;
            cell.remove_prefix(joiner + kJoiner.size());
        }
    }
}

Contact CsvColumns::contactFrom(const std::vector<std::string>& row) const
{
    // A missing cell reads as empty, so a short row still gives a contact.
    const auto cell = [&row](std::size_t i) { return i < row.size() ? row[i] : std::string(); };
    std::string first, middle, whole;
    Contact contact;
    for (const Column& c : m_columns) {
        switch (c.role) {
        case Role::FirstName:
            // Several columns of the same role are joined in header order rather than replacing
            // one another.
            first = text::joinedNonEmpty(first, cell(c.index));
            break;
        case Role::MiddleName:
            middle = text::joinedNonEmpty(middle, cell(c.index));
            break;
        case Role::LastName:
            contact.soyad = text::joinedNonEmpty(contact.soyad, cell(c.index));
            break;
        case Role::WholeName:
            whole = text::joinedNonEmpty(whole, cell(c.index));
            break;
        case Role::Telefon1:
            contact.telefon1 = cell(c.index);
            break;
        case Role::Telefon2:
            contact.telefon2 = cell(c.index);
            break;
        // Phones are weighed together after the loop, as the best two are known only once all have
        // been offered.
        case Role::Phone:
        case Role::PhoneLabel:
            break;
        }
    }
    contact.ad = text::joinedNonEmpty(first, middle);
    // The whole name is only a fallback: it is split when the separate columns give nothing but
    // white space. With "Ada" in a first name column and "Ada Kaya" in a whole name column, the
    // contact gets "Ada" and an empty surname.
    if (text::trimmed(contact.ad).empty() && text::trimmed(contact.soyad).empty()) {
        FullName name = FullName::split(whole);
        contact.ad = std::move(name.ad);
        contact.soyad = std::move(name.soyad);
    }
    // The same condition under which the constructor drops the phone columns. With just one of the
    // two columns in the header, the other field stays empty.
    if (!hasRole(Role::Telefon1) && !hasRole(Role::Telefon2)) {
        PhoneChoice choice;
        offerPhones(row, choice);
        std::tie(contact.telefon1, contact.telefon2) = choice.bestTwo();
    }
    return contact;
}

} // namespace exchange
