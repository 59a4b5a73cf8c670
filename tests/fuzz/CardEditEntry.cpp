#include "CardEdit.h"
#include "ContentLineReader.h"
#include "ExchangeError.h"
#include "FuzzEntry.h"
#include "Text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The card editor as the sync uses it, on a card from a server and an entry from the book. The
// bytes are the entry's four values on the first line, separated by tabs, and then the card.
// For every card the sync takes (one the vCard reader reads into an entry with a name):
//   - the changed card is read again as one card;
//   - every property but N, FN and TEL comes back byte for byte, none more and none less;
//   - every N, FN or TEL value the editor wrote holds no control character;
//   - where the entry's values are those a card gives back (a new card of them reads as they
//     are), the changed card gives the entry's names, and its numbers when the card had no more
//     than two TEL lines (two that give one number among them).
// A broken rule aborts.
namespace {

using exchange::CardEdit;
using exchange::Contact;

[[noreturn]] void broken(const char* rule, const char* detail = "")
{
    std::fprintf(stderr, "card editor rule broken: %s %s\n", rule, detail);
    std::abort();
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

// Each property's name and its physical lines, as the reader finds where it begins. The empty
// lines after a property belong to no property (the reader skips them, and the editor leaves
// them where they lie when it removes the property before them), so they are not counted in.
// Nor are blanks that begin a property's first line: the reader drops them from the name, and
// the editor drops them where the property no longer follows the base64 or quoted-printable
// value that kept it from being read as a folded line.
std::multimap<std::string, std::string> propertiesOf(std::string_view text)
{
    exchange::ContentLineReader reader(text, "card", [](std::string_view) { return false; });
    std::vector<std::pair<std::string, std::size_t>> starts;
    while (std::optional<exchange::ContentLine> line = reader.next())
        starts.emplace_back(line->name, line->line - 1);
    const std::vector<std::string> lines = physicalLines(text);
    std::multimap<std::string, std::string> properties;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1].second : lines.size();
        std::string block;
        std::size_t last = std::min(end, lines.size());
        while (last > starts[i].second + 1 && lines[last - 1].empty())
            --last;
        for (std::size_t l = starts[i].second; l < last; ++l)
            block += lines[l] + "\n";
        block.erase(0, block.find_first_not_of(" \t"));
        properties.emplace(starts[i].first, block);
    }
    return properties;
}

bool isManaged(const std::string& name)
{
    return name == "N" || name == "FN" || name == "TEL";
}

std::multiset<std::string> blocks(const std::multimap<std::string, std::string>& properties,
                                  bool managed)
{
    std::multiset<std::string> out;
    for (const auto& [name, block] : properties) {
        if (isManaged(name) == managed)
            out.insert(block);
    }
    return out;
}

// Whether the value of a property block (after the ':' that ends its name and parameters, which
// the editor keeps as the card had them) holds a control character.
bool valueHasControlCharacter(const std::string& block)
{
    bool quoted = false;
    std::size_t start = block.size();
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (block[i] == '"')
            quoted = !quoted;
        else if (block[i] == ':' && !quoted) {
            start = i + 1;
            break;
        }
    }
    return std::any_of(block.begin() + static_cast<long>(start), block.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\n') || u == 0x7F;
    });
}

Contact contactOf(std::string_view line)
{
    std::vector<std::string> values(1);
    for (char c : line) {
        if (c == '\t' && values.size() < 4)
            values.emplace_back();
        else
            values.back() += c;
    }
    values.resize(4);
    Contact contact;
    contact.ad = values[0];
    contact.soyad = values[1];
    contact.telefon1 = values[2];
    contact.telefon2 = values[3];
    return contact;
}

// The entry as a card of its own gives it back; nullopt when that is not the entry itself.
std::optional<Contact> asCardsGiveIt(const Contact& contact)
{
    std::vector<std::string> leftOut;
    const std::string card = CardEdit::newCard("fuzz", contact, &leftOut);
    if (!leftOut.empty())
        return std::nullopt;
    const std::optional<exchange::CardEntry> read = CardEdit::entryOf(card);
    if (!read || read->contact.ad != contact.ad || read->contact.soyad != contact.soyad ||
        read->contact.telefon1 != contact.telefon1 || read->contact.telefon2 != contact.telefon2)
        return std::nullopt;
    return read->contact;
}

void checkValues(const Contact& entry, const std::multimap<std::string, std::string>& before,
                 const std::string& edited)
{
    const std::optional<exchange::CardEntry> read = CardEdit::entryOf(edited);
    if (!read)
        broken("the changed card has no name");
    if (read->contact.ad != entry.ad || read->contact.soyad != entry.soyad)
        broken("the changed card gives other names than the entry's");
    if (before.count("TEL") > 2)
        return;
    std::multiset<std::string> want{entry.telefon1, entry.telefon2};
    std::multiset<std::string> got{read->contact.telefon1, read->contact.telefon2};
    if (want != got)
        broken("the changed card gives other numbers than the entry's");
}

} // namespace

int fuzzEntry(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = std::min(bytes.find('\n'), bytes.size());
    const Contact entry = contactOf(bytes.substr(0, lineEnd));
    const std::string_view card = bytes.substr(std::min(lineEnd + 1, bytes.size()));
    std::multimap<std::string, std::string> before;
    try {
        if (!CardEdit::entryOf(card))
            return 0; // a card without a name, which the sync skips
        before = propertiesOf(exchange::text::withoutBom(card));
    } catch (const exchange::ExchangeError&) {
        return 0; // a card the sync skips
    }
    std::vector<std::string> leftOut;
    const std::string edited = CardEdit::applied(card, entry, "card", &leftOut);
    std::multimap<std::string, std::string> after;
    try {
        CardEdit::entryOf(edited);
        after = propertiesOf(edited);
    } catch (const exchange::ExchangeError& error) {
        broken("the changed card cannot be read:", error.what());
    }
    if (blocks(before, false) != blocks(after, false))
        broken("a property the editor does not manage changed");
    const std::multiset<std::string> kept = blocks(before, true);
    for (const std::string& block : blocks(after, true)) {
        if (!kept.contains(block) && valueHasControlCharacter(block))
            broken("a value the editor wrote holds a control character");
    }
    if (leftOut.empty() && !entry.ad.empty() && asCardsGiveIt(entry))
        checkValues(entry, before, edited);
    return 0;
}
