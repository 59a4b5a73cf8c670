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

namespace exchange {
namespace {

constexpr std::size_t kMaxLineBytes = 75;

// Where the importer puts the one entry it is given.
class SingleEntrySink : public PhoneBookSink {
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
    ContentLineReader reader(text, name, isReadProperty);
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
            card.version = std::string(text::trimmed(parsed[i].value));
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

bool beginsWithBlank(std::string_view line)
{
    return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

// Whether the property comes after what it came after in the card, both as the card had them.
bool followsAsBefore(const Property& property, const Property* previous)
{
    if (property.written || property.place == Property::kNew)
        return false;
    if (!previous)
        return property.place == 0;
    return !previous->written && previous->place + 1 == property.place;
}

// A property's lines where it no longer follows what it followed in the card. A first line that
// begins with a blank is read as a property of its own only after a base64 or quoted-printable
// value's last line, and would be taken for a folded line elsewhere: it goes without its
// blanks, which the reader drops from a name anyway. A first line without a ':' would be taken
// for more of a base64 value before it: an empty line ends that value.
std::vector<std::string> linesInNewPlace(std::vector<std::string> lines, bool afterEmptyLine)
{
    std::string& first = lines.front();
    if (beginsWithBlank(first))
        first.erase(0, first.find_first_not_of(" \t"));
    if (!afterEmptyLine && first.find(':') == std::string::npos)
        lines.insert(lines.begin(), std::string());
    return lines;
}

std::string joinedCard(const CardLines& card)
{
    std::string text;
    for (const std::string& line : card.leading)
        text += line + "\r\n";
    bool afterEmptyLine = true;
    const Property* previous = nullptr; // the last one written out
    for (const Property& property : card.properties) {
        std::vector<std::string> lines = property.lines;
        if (property.removed)
            lines = trailingEmptyLines(property.lines);
        else if (!followsAsBefore(property, previous))
            lines = linesInNewPlace(std::move(lines), afterEmptyLine);
        for (const std::string& line : lines) {
            text += line + "\r\n";
            afterEmptyLine = line.empty();
        }
        if (!property.removed)
            previous = &property;
    }
    return text;
}

// The logical line with its folds undone as the reader undoes them, lines of blanks skipped;
// quoted-printable soft breaks stay as they are, which is enough for finding the name and
// parameters.
std::string unfolded(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (i == 0)
            text += line;
        else if (!text::trimmed(line).empty())
            text += beginsWithBlank(line) ? line.substr(1) : line;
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

// The pieces of "group.NAME;PARAM=x;PARAM=y" between the ';'s, up to the ':' that starts the
// value. Like the reader, this takes every ';' for the end of a parameter, quoted or not.
std::vector<std::string> headTokens(const std::string& logicalLine)
{
    std::vector<std::string> tokens(1);
    for (char c : std::string_view(logicalLine).substr(0, separatorOf(logicalLine))) {
        if (c == ';')
            tokens.emplace_back();
        else
            tokens.back() += c;
    }
    return tokens;
}

// Whether the reader takes the parameter for one that says how the value is written: its
// encoding or character set (bare, as vCard 2.1 writes an encoding, or NAME=value, the name
// as the reader finds it), or the sort order of a name.
bool describesOldValue(std::string_view token, bool isName)
{
    using text::equalsIgnoringAsciiCase;
    const std::string_view bare = text::trimmed(token);
    const std::size_t equals = bare.find('=');
    if (equals == std::string_view::npos) {
        for (std::string_view encoding : {"QUOTED-PRINTABLE", "BASE64", "8BIT", "7BIT", "B"}) {
            if (equalsIgnoringAsciiCase(bare, encoding))
                return true;
        }
        return false;
    }
    const std::string_view name = text::trimmed(bare.substr(0, equals));
    return equalsIgnoringAsciiCase(name, "ENCODING") || equalsIgnoringAsciiCase(name, "CHARSET") ||
           (isName && equalsIgnoringAsciiCase(name, "SORT-AS"));
}

// Whether the value of "<head>:value" begins after that ':', whatever the value holds.
bool endsAtTheNewValue(const std::string& head)
{
    return std::count(head.begin(), head.end(), '"') % 2 == 0 &&
           separatorOf(head + ":") == head.size();
}

// The property's group, name and parameters as written, less those that describe the old value
// (its encoding and character set; the sort order of a name).
std::string keptHead(const Property& property)
{
    // Blanks before the name, which the reader drops, could make a folded line of blanks only.
    const std::string line = unfolded(property.lines);
    const std::vector<std::string> tokens =
        headTokens(line.substr(std::min(line.find_first_not_of(" \t\r\n"), line.size())));
    std::string head = tokens.front();
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        if (!describesOldValue(tokens[i], property.parsed.name == "N"))
            head += ";" + tokens[i];
    }
    // Where the parameters left would not end at the ':' before the new value (a quote that is
    // never closed, or a ':' that a dropped quote kept inside a value), the name goes alone,
    // with its group where that holds neither.
    if (endsAtTheNewValue(head))
        return head;
    if (endsAtTheNewValue(tokens.front()))
        return tokens.front();
    return property.parsed.name;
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
        return VCardText::escaped(text);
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
    return VCardText::folded(head + ":" + value);
}

ContentLine parsedLines(const std::vector<std::string>& lines, const std::string& name)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    ContentLineReader reader(text, name);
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
        const std::string old = VCardReader::decodedValue(oldName->parsed, card.version, name);
        // Kept as written, but for one that a card cannot hold (a quoted-printable line break
        // decoded into it, say), which would break the new line.
        const auto parts = VCardText::split(old, ';');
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
    const std::string fullName = text::joinedNonEmpty(contact.ad, contact.soyad);
    const std::string fnValue = escapedFor(text::trimmed(fullName), legacy);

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

// The TEL properties that give TELEFON1 and TELEFON2 now, as places in card.properties: the
// line the reader takes each from, and every line that gives the same number, which the reader
// passes over as said already.
struct TelPicks {
    std::array<std::optional<std::size_t>, 2> picked;
    std::array<std::vector<std::size_t>, 2> sameNumber; // the picked line among them
};

TelPicks pickedTels(const CardLines& card, const std::string& name)
{
    const std::vector<std::size_t> indexes = telIndexes(card);
    std::vector<ContentLine> tels;
    for (std::size_t i : indexes)
        tels.push_back(card.properties[i].parsed);
    const VCardReader::PhonePicks picks = VCardReader::pickedPhones(tels, card.version, name);
    TelPicks out;
    for (auto [slot, pick] : {std::pair{0, picks.first}, std::pair{1, picks.second}}) {
        if (!pick)
            continue;
        out.picked[slot] = indexes[*pick];
        for (std::size_t t = 0; t < tels.size(); ++t) {
            if (picks.numbers[t] == picks.numbers[*pick])
                out.sameNumber[slot].push_back(indexes[t]);
        }
    }
    return out;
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
    if (text::startsWithIgnoringAsciiCase(text::trimmed(old.parsed.value), "tel:"))
        return "tel:" + telUriNumber(number);
    return escapedFor(number, legacy);
}

std::string telHead(const CardLines& card, std::string_view type)
{
    if (card.isLegacy())
        return "TEL;" + std::string(type);
    if (card.version == "4.0")
        return "TEL;TYPE=" + text::asciiLower(type);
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
        if (pickedTels(card, name).picked[slot] == at || type == types.back())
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
        if (!picked.picked[slot]) {
            missing[slot] = !after[slot]->empty();
            continue;
        }
        for (std::size_t place : picked.sameNumber[slot]) {
            Property& tel = card.properties[place];
            if (after[slot]->empty())
                tel.removed = true;
            else
                rewrite(tel, telValue(tel, *after[slot], card.isLegacy()), card.isLegacy(), name);
        }
    }
    for (std::size_t slot = 0; slot < 2; ++slot) {
        if (missing[slot])
            addTel(card, *after[slot], slot, name);
    }
}

Contact readContact(const CardLines& card, const std::string& name)
{
    std::vector<ContentLine> lines;
    for (const Property& property : card.properties)
        lines.push_back(property.parsed);
    ReadResult read = VCardReader::read(lines, name);
    if (read.contacts.size() != 1)
        throw ExchangeError({name, 1},
                            "expected one card, found " + std::to_string(read.contacts.size()));
    return std::move(read.contacts.front());
}

// The entry as an import makes it; for a card without a name, which an import skips, the
// numbers as the import would have them.
std::optional<Contact> imported(Contact contact)
{
    SingleEntrySink sink;
    Importer(sink).importContacts({contact});
    return sink.entry;
}

Contact importedOrNameless(const Contact& contact)
{
    if (std::optional<Contact> entry = imported(contact))
        return *entry;
    Contact nameless;
    for (auto [from, to] : {std::pair{&contact.telefon1, &nameless.telefon1},
                            std::pair{&contact.telefon2, &nameless.telefon2}})
        *to = std::string(text::trimmed(text::nfc(*from)));
    return nameless;
}

std::string uidOf(const CardLines& card, const std::string& name)
{
    for (const Property& property : card.properties) {
        if (property.parsed.name == "UID")
            return std::string(text::trimmed(VCardText::unescaped(
                VCardReader::decodedValue(property.parsed, card.version, name))));
    }
    return {};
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
    return text::invalidUtf8Offset(out) ? std::string() : out;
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

struct CardEdit::Lines {
    CardLines card;
};

CardEdit::CardEdit(std::string_view vcard, const std::string& name)
    : m_name(name),
      m_lines(std::make_unique<Lines>(Lines{splitCard(text::withoutBom(vcard), name)}))
{
    const Contact read = readContact(m_lines->card, name);
    m_read = importedOrNameless(read);
    if (std::optional<Contact> contact = imported(read))
        m_entry = CardEntry{uidOf(m_lines->card, name), std::move(*contact)};
}

CardEdit::~CardEdit() = default;

std::string CardEdit::applied(const Contact& contact, std::vector<std::string>* leftOut) const
{
    const Contact now = writableOf(contact, m_read, leftOut);
    CardLines card = m_lines->card;
    rewritePhones(card, m_read, now, m_name);
    if (now.ad != m_read.ad || now.soyad != m_read.soyad)
        rewriteNames(card, now, m_name);
    return joinedCard(card);
}

std::optional<CardEntry> CardEdit::entryOf(std::string_view vcard, const std::string& name)
{
    return CardEdit(vcard, name).entry();
}

std::string CardEdit::applied(std::string_view vcard, const Contact& contact,
                              const std::string& name, std::vector<std::string>* leftOut)
{
    return CardEdit(vcard, name).applied(contact, leftOut);
}

bool CardEdit::isWritable(std::string_view value)
{
    return !text::invalidUtf8Offset(value) && std::none_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

std::string CardEdit::newCard(const std::string& uid, const Contact& contact,
                              std::vector<std::string>* leftOut)
{
    std::ostringstream out;
    VCardWriter(out, VCardWriter::Version::V3_0).write(writableOf(contact, Contact{}, leftOut));
    std::string card = out.str();
    const std::string version = "VERSION:3.0\r\n";
    std::string uidLines;
    for (const std::string& line : VCardText::folded("UID:" + VCardText::escaped(uid)))
        uidLines += line + "\r\n";
    card.insert(card.find(version) + version.size(), uidLines);
    return card;
}

} // namespace exchange
