#include "CardEdit.h"

#include "ContentLineReader.h"
#include "ExchangeError.h"
#include "Importer.h"
#include "PhoneBookSink.h"
#include "Text.h"
#include "VCardReader.h"
#include "VCardText.h"
#include "VCardWriter.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <tuple>

namespace carddav {
namespace {

using exchange::Contact;
using exchange::ContentLine;

constexpr std::size_t kMaxLineBytes = 75;

// Where the importer puts the one entry it is given.
class SingleEntrySink : public exchange::PhoneBookSink {
public:
    bool hasFirstName(const std::string&) override { return false; }
    void add(const Contact& contact) override { entry = contact; }
    void replace(const Contact& contact) override { entry = contact; }

    std::optional<Contact> entry;
};

// One property as it lies in the card: its physical lines as written, and the reader's view of
// it. Only the values of the properties an entry is made of are read.
struct Property {
    static constexpr std::size_t kNew = static_cast<std::size_t>(-1);

    ContentLine parsed;
    std::vector<std::string> lines; // without line ends
    bool removed = false;
    bool written = false;     // its lines are the editor's, not the card's
    std::size_t place = kNew; // where it was in the card
};

struct CardLines {
    std::vector<std::string> leading; // blank lines before BEGIN
    std::vector<Property> properties;
    std::string version;

    bool isLegacy() const { return version == "2.1"; }
};

bool isReadProperty(std::string_view name)
{
    for (std::string_view wanted : {"BEGIN", "END", "VERSION", "UID", "N", "FN", "TEL"}) {
        if (name == wanted)
            return true;
    }
    return false;
}

std::vector<std::string> physicalLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

CardLines splitCard(std::string_view text, const std::string& name)
{
    exchange::ContentLineReader reader(text, name, isReadProperty);
    std::vector<ContentLine> parsed;
    while (std::optional<ContentLine> line = reader.next())
        parsed.push_back(std::move(*line));
    const std::vector<std::string> lines = physicalLines(text);

    CardLines card;
    const auto startOf = [&](std::size_t i) {
        return i < parsed.size() ? parsed[i].line - 1 : lines.size();
    };
    card.leading.assign(lines.begin(), lines.begin() + static_cast<long>(startOf(0)));
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        Property property;
        property.place = i;
        property.lines.assign(lines.begin() + static_cast<long>(startOf(i)),
                              lines.begin() + static_cast<long>(startOf(i + 1)));
        if (parsed[i].name == "VERSION")
            card.version = std::string(exchange::text::trimmed(parsed[i].value));
        property.parsed = std::move(parsed[i]);
        card.properties.push_back(std::move(property));
    }
    return card;
}

// The empty lines a property's lines end in; they stay where they are when the property is
// rewritten or removed. (Empty lines inside a property, before a folded line that continues it,
// go with it: some servers put one after every line.)
std::vector<std::string> trailingEmptyLines(const std::vector<std::string>& lines)
{
    std::size_t count = 0;
    while (count + 1 < lines.size() && lines[lines.size() - 1 - count].empty())
        ++count;
    return std::vector<std::string>(count);
}

std::string joinedCard(const CardLines& card)
{
    std::string text;
    for (const std::string& line : card.leading)
        text += line + "\r\n";
    bool afterEmptyLine = true;
    const Property* previous = nullptr; // the last one written out
    for (const Property& property : card.properties) {
        const std::vector<std::string>& lines =
            property.removed ? trailingEmptyLines(property.lines) : property.lines;
        // A property that begins with a blank is one of its own only where it follows what it
        // followed in the card (an empty line, a base64 line): after anything else, such as a
        // line the editor wrote, an empty line keeps it from being taken for a folded tail.
        const bool beginsWithBlank =
            !property.removed && !lines.empty() && !lines.front().empty() &&
            (lines.front().front() == ' ' || lines.front().front() == '\t');
        const bool followsAsBefore = previous && !previous->written &&
                                     property.place != Property::kNew &&
                                     previous->place + 1 == property.place;
        if (beginsWithBlank && !afterEmptyLine && !followsAsBefore)
            text += "\r\n";
        for (const std::string& line : lines) {
            text += line + "\r\n";
            afterEmptyLine = line.empty();
        }
        if (!property.removed)
            previous = &property;
    }
    return text;
}

// The logical line with its folds undone; quoted-printable soft breaks stay as they are, which
// is enough for finding the name and parameters.
std::string unfolded(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const bool folded = i > 0 && !line.empty() && (line[0] == ' ' || line[0] == '\t');
        text += folded ? line.substr(1) : line;
    }
    return text;
}

// Where the value of a logical line begins, as the vCard reader finds it: after the first ':'
// outside double quotes, or, where quotes are never closed, after the first ':' of all.
std::size_t separatorOf(const std::string& logicalLine)
{
    bool quoted = false;
    for (std::size_t i = 0; i < logicalLine.size(); ++i) {
        if (logicalLine[i] == '"')
            quoted = !quoted;
        else if (logicalLine[i] == ':' && !quoted)
            return i;
    }
    return std::min(logicalLine.find(':'), logicalLine.size());
}

// The pieces of "group.NAME;PARAM=x;PARAM="a;b"" between ';' outside quotes, up to the ':'
// that starts the value.
std::vector<std::string> headTokens(const std::string& logicalLine)
{
    std::vector<std::string> tokens(1);
    bool quoted = false;
    for (char c : std::string_view(logicalLine).substr(0, separatorOf(logicalLine))) {
        if (c == '"')
            quoted = !quoted;
        if (!quoted && c == ';')
            tokens.emplace_back();
        else
            tokens.back() += c;
    }
    return tokens;
}

bool describesOldValue(std::string_view token, bool isName)
{
    using exchange::text::equalsIgnoringAsciiCase;
    using exchange::text::startsWithIgnoringAsciiCase;
    const std::string_view bare = exchange::text::trimmed(token);
    for (std::string_view encoding : {"QUOTED-PRINTABLE", "BASE64", "8BIT", "7BIT", "B"}) {
        if (equalsIgnoringAsciiCase(bare, encoding))
            return true;
    }
    return startsWithIgnoringAsciiCase(bare, "ENCODING=") ||
           startsWithIgnoringAsciiCase(bare, "CHARSET=") ||
           (isName && startsWithIgnoringAsciiCase(bare, "SORT-AS="));
}

// The property's group, name and parameters as written, less those that describe the old value
// (its encoding and character set; the sort order of a name).
std::string keptHead(const Property& property)
{
    const std::vector<std::string> tokens = headTokens(unfolded(property.lines));
    std::string head = tokens.front();
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        if (!describesOldValue(tokens[i], property.parsed.name == "N"))
            head += ";" + tokens[i];
    }
    // Parameters with a quote that is never closed would let a quote in the new value decide
    // where the value begins: the name goes alone.
    if (std::count(head.begin(), head.end(), '"') % 2 != 0)
        return tokens.front().substr(0, tokens.front().find('"'));
    return head;
}

bool isPlainAscii(std::string_view text)
{
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E)
            return false;
    }
    return true;
}

// vCard 2.1's quoted-printable: lines of at most 75 characters ending in a soft break "=".
std::vector<std::string> quotedPrintable(const std::string& head, std::string_view value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::vector<std::string> lines{head + ";CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:"};
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        const bool last = i + 1 == value.size();
        std::string piece;
        if (c > 0x20 && c < 0x7F && c != '=')
            piece = std::string(1, static_cast<char>(c));
        else if (c == ' ' && !last)
            piece = " ";
        else
            piece = {'=', kHex[c >> 4], kHex[c & 0xF]};
        if (lines.back().size() + piece.size() > kMaxLineBytes - 1) {
            lines.back() += '=';
            lines.emplace_back();
            // A line that begins with a blank would be taken for a folded one and unfolded.
            if (piece == " ")
                piece = "=20";
        }
        lines.back() += piece;
    }
    return lines;
}

// Text escaped for a value or a component of the card's version. vCard 2.1 knows no escaped
// comma.
std::string escapedFor(std::string_view text, bool legacy)
{
    if (!legacy)
        return exchange::VCardText::escaped(text);
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == ';')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else if (c != '\r')
            out += c;
    }
    return out;
}

std::vector<std::string> propertyLines(const std::string& head, const std::string& value,
                                       bool legacy)
{
    if (legacy && !isPlainAscii(value))
        return quotedPrintable(head, value);
    return exchange::VCardText::folded(head + ":" + value);
}

ContentLine parsedLines(const std::vector<std::string>& lines, const std::string& name)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    exchange::ContentLineReader reader(text, name);
    return *reader.next();
}

void rewrite(Property& property, const std::string& value, bool legacy, const std::string& name)
{
    const std::vector<std::string> emptyLines = trailingEmptyLines(property.lines);
    property.lines = propertyLines(keptHead(property), value, legacy);
    property.parsed = parsedLines(property.lines, name);
    property.lines.insert(property.lines.end(), emptyLines.begin(), emptyLines.end());
    property.written = true;
}

Property newProperty(const std::string& head, const std::string& value, bool legacy,
                     const std::string& name)
{
    Property property;
    property.lines = propertyLines(head, value, legacy);
    property.parsed = parsedLines(property.lines, name);
    property.written = true;
    return property;
}

Property* firstNamed(CardLines& card, std::string_view propertyName)
{
    for (Property& property : card.properties) {
        if (!property.removed && property.parsed.name == propertyName)
            return &property;
    }
    return nullptr;
}

// Where a new property goes: after the last one named so, else after VERSION.
std::size_t insertionPoint(const CardLines& card, std::initializer_list<std::string_view> after)
{
    for (std::string_view wanted : after) {
        for (std::size_t i = card.properties.size(); i-- > 0;) {
            if (card.properties[i].parsed.name == wanted)
                return i + 1;
        }
    }
    return 1; // after BEGIN
}

std::string nameValue(const CardLines& card, const Property* oldName, const Contact& contact,
                      const std::string& name)
{
    std::string prefix, suffix;
    if (oldName) {
        const std::string old =
            exchange::VCardReader::decodedValue(oldName->parsed, card.version, name);
        // Kept as written, but for one that a card cannot hold (a quoted-printable line break
        // decoded into it, say), which would break the new line.
        const auto parts = exchange::VCardText::split(old, ';');
        const auto kept = [&](std::size_t i) {
            return parts.size() > i && CardEdit::isWritable(parts[i]) ? std::string(parts[i])
                                                                      : std::string();
        };
        prefix = kept(3);
        suffix = kept(4);
    }
    return escapedFor(contact.soyad, card.isLegacy()) + ";" +
           escapedFor(contact.ad, card.isLegacy()) + ";;" + prefix + ";" + suffix;
}

void rewriteNames(CardLines& card, const Contact& contact, const std::string& name)
{
    const bool legacy = card.isLegacy();
    const std::string fullName = exchange::text::joinedNonEmpty(contact.ad, contact.soyad);
    const std::string fnValue = escapedFor(exchange::text::trimmed(fullName), legacy);

    if (Property* n = firstNamed(card, "N"))
        rewrite(*n, nameValue(card, n, contact, name), legacy, name);
    else
        card.properties.insert(
            card.properties.begin() + static_cast<long>(insertionPoint(card, {"FN", "VERSION"})),
            newProperty("N", nameValue(card, nullptr, contact, name), legacy, name));

    if (Property* fn = firstNamed(card, "FN"))
        rewrite(*fn, fnValue, legacy, name);
    else
        card.properties.insert(card.properties.begin() +
                                   static_cast<long>(insertionPoint(card, {"N", "VERSION"})),
                               newProperty("FN", fnValue, legacy, name));
}

std::vector<std::size_t> telIndexes(const CardLines& card)
{
    std::vector<std::size_t> indexes;
    for (std::size_t i = 0; i < card.properties.size(); ++i) {
        if (!card.properties[i].removed && card.properties[i].parsed.name == "TEL")
            indexes.push_back(i);
    }
    return indexes;
}

// The TEL properties that give TELEFON1 and TELEFON2 now, as places in card.properties.
std::array<std::optional<std::size_t>, 2> pickedTels(const CardLines& card, const std::string& name)
{
    const std::vector<std::size_t> indexes = telIndexes(card);
    std::vector<ContentLine> tels;
    for (std::size_t i : indexes)
        tels.push_back(card.properties[i].parsed);
    const auto picks = exchange::VCardReader::pickedPhones(tels, card.version, name);
    const auto place = [&](std::optional<std::size_t> pick) -> std::optional<std::size_t> {
        if (!pick)
            return std::nullopt;
        return indexes[*pick];
    };
    return {place(picks.first), place(picks.second)};
}

// A number as a tel: URI's number: every byte but digits, letters and the marks a number is
// written with as %XX, so that nothing in it can end the value or the line.
std::string telUriNumber(std::string_view number)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : number) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') ||
                           (u >= 'a' && u <= 'z') ||
                           std::string_view("+-.()*#").find(c) != std::string_view::npos;
        if (plain)
            out += c;
        else
            out += {'%', kHex[u >> 4], kHex[u & 0xF]};
    }
    return out;
}

std::string telValue(const Property& old, const std::string& number, bool legacy)
{
    if (exchange::text::startsWithIgnoringAsciiCase(exchange::text::trimmed(old.parsed.value),
                                                    "tel:"))
        return "tel:" + telUriNumber(number);
    return escapedFor(number, legacy);
}

std::string telHead(const CardLines& card, std::string_view type)
{
    if (card.isLegacy())
        return "TEL;" + std::string(type);
    if (card.version == "4.0")
        return "TEL;TYPE=" + exchange::text::asciiLower(type);
    return "TEL;TYPE=" + std::string(type);
}

// A TEL line for a number the card had no line for, of a type that the reader ranks in the
// entry's place for it (`slot` 0 for TELEFON1, 1 for TELEFON2).
void addTel(CardLines& card, const std::string& number, std::size_t slot, const std::string& name)
{
    const std::vector<std::string_view> types =
        slot == 0 ? std::vector<std::string_view>{"CELL"}
                  : std::vector<std::string_view>{"HOME", "VOICE"};
    const std::size_t at = insertionPoint(card, {"TEL", "FN", "N"});
    for (std::string_view type : types) {
        card.properties.insert(card.properties.begin() + static_cast<long>(at),
                               newProperty(telHead(card, type), escapedFor(number, card.isLegacy()),
                                           card.isLegacy(), name));
        if (pickedTels(card, name)[slot] == at || type == types.back())
            return;
        card.properties.erase(card.properties.begin() + static_cast<long>(at));
    }
}

void rewritePhones(CardLines& card, const Contact& was, const Contact& now, const std::string& name)
{
    const auto picked = pickedTels(card, name);
    const std::array<const std::string*, 2> before{&was.telefon1, &was.telefon2};
    const std::array<const std::string*, 2> after{&now.telefon1, &now.telefon2};
    std::array<bool, 2> missing{false, false};
    for (std::size_t slot = 0; slot < 2; ++slot) {
        if (*before[slot] == *after[slot])
            continue;
        if (!picked[slot]) {
            missing[slot] = !after[slot]->empty();
            continue;
        }
        Property& tel = card.properties[*picked[slot]];
        if (after[slot]->empty())
            tel.removed = true;
        else
            rewrite(tel, telValue(tel, *after[slot], card.isLegacy()), card.isLegacy(), name);
    }
    for (std::size_t slot = 0; slot < 2; ++slot) {
        if (missing[slot])
            addTel(card, *after[slot], slot, name);
    }
}

Contact readContact(std::string_view text, const std::string& name)
{
    exchange::ReadResult read = exchange::VCardReader::read(text, name);
    if (read.contacts.size() != 1)
        throw exchange::ExchangeError({name, 1}, "expected one card, found " +
                                                     std::to_string(read.contacts.size()));
    return std::move(read.contacts.front());
}

// The entry as an import makes it; for a card without a name, which an import skips, the
// numbers as the import would have them.
std::optional<Contact> imported(Contact contact)
{
    SingleEntrySink sink;
    exchange::Importer(sink).importContacts({contact});
    return sink.entry;
}

Contact importedOrNameless(const Contact& contact)
{
    if (std::optional<Contact> entry = imported(contact))
        return *entry;
    Contact nameless;
    for (auto [from, to] : {std::pair{&contact.telefon1, &nameless.telefon1},
                            std::pair{&contact.telefon2, &nameless.telefon2}})
        *to = std::string(exchange::text::trimmed(exchange::text::nfc(*from)));
    return nameless;
}

std::string uidOf(CardLines& card, const std::string& name)
{
    const Property* uid = firstNamed(card, "UID");
    if (!uid)
        return {};
    return std::string(exchange::text::trimmed(exchange::VCardText::unescaped(
        exchange::VCardReader::decodedValue(uid->parsed, card.version, name))));
}

// What the card had for a value, less what it cannot hold again: control characters that came
// with it (the reader takes them as they are), or all of it where it is no UTF-8.
std::string writablePart(const std::string& value)
{
    std::string out;
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F)
            out += c;
    }
    return exchange::text::invalidUtf8Offset(out) ? std::string() : out;
}

// The contact with every value a card cannot hold replaced by `kept`'s, and those values'
// fields named in `leftOut`.
Contact writableOf(const Contact& contact, const Contact& kept, std::vector<std::string>* leftOut)
{
    Contact writable = contact;
    for (auto [field, value, keptValue] :
         {std::tuple{"AD", &writable.ad, &kept.ad},
          std::tuple{"SOYAD", &writable.soyad, &kept.soyad},
          std::tuple{"TELEFON1", &writable.telefon1, &kept.telefon1},
          std::tuple{"TELEFON2", &writable.telefon2, &kept.telefon2}}) {
        if (CardEdit::isWritable(*value))
            continue;
        *value = writablePart(*keptValue);
        if (leftOut)
            leftOut->push_back(field);
    }
    return writable;
}

} // namespace

std::optional<CardEntry> CardEdit::entryOf(std::string_view vcard, const std::string& name)
{
    const std::string_view text = exchange::text::withoutBom(vcard);
    std::optional<Contact> contact = imported(readContact(text, name));
    if (!contact)
        return std::nullopt;
    CardLines card = splitCard(text, name);
    return CardEntry{uidOf(card, name), std::move(*contact)};
}

bool CardEdit::isWritable(std::string_view value)
{
    // A run of blanks as long as a folded line would make a line of blanks only, which ends the
    // property instead of continuing it.
    constexpr std::string_view kFoldOfBlanks =
        "                                                                          ";
    static_assert(kFoldOfBlanks.size() == 74);
    return !exchange::text::invalidUtf8Offset(value) &&
           value.find(kFoldOfBlanks) == std::string_view::npos &&
           std::none_of(value.begin(), value.end(), [](char c) {
               const auto u = static_cast<unsigned char>(c);
               return u < 0x20 || u == 0x7F;
           });
}

std::string CardEdit::applied(std::string_view vcard, const Contact& contact,
                              const std::string& name, std::vector<std::string>* leftOut)
{
    const std::string_view text = exchange::text::withoutBom(vcard);
    const Contact was = importedOrNameless(readContact(text, name));
    const Contact now = writableOf(contact, was, leftOut);
    CardLines card = splitCard(text, name);
    rewritePhones(card, was, now, name);
    if (now.ad != was.ad || now.soyad != was.soyad)
        rewriteNames(card, now, name);
    return joinedCard(card);
}

std::string CardEdit::newCard(const std::string& uid, const Contact& contact,
                              std::vector<std::string>* leftOut)
{
    std::ostringstream out;
    exchange::VCardWriter(out, exchange::VCardWriter::Version::V3_0)
        .write(writableOf(contact, Contact{}, leftOut));
    std::string card = out.str();
    const std::string version = "VERSION:3.0\r\n";
    std::string uidLines;
    for (const std::string& line :
         exchange::VCardText::folded("UID:" + exchange::VCardText::escaped(uid)))
        uidLines += line + "\r\n";
    card.insert(card.find(version) + version.size(), uidLines);
    return card;
}

} // namespace carddav
