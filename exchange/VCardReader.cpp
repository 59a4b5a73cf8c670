#include "VCardReader.h"

#include "CodePage.h"
#include "ContentLineReader.h"
#include "ExchangeError.h"
#include "FullName.h"
#include "PhoneChoice.h"
#include "QuotedPrintable.h"
#include "Text.h"
#include "VCardText.h"

#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace exchange {
namespace {

constexpr const char* kLegacyCodePage = "CP1254";
constexpr std::size_t kMaxCharsetNameLength = 40;
constexpr std::size_t kShownChars = 40;

// The properties an entry is made of, and those that frame a card: the reader copies out the
// values of these only.
bool isWantedProperty(std::string_view name)
{
    // The comparison is case-sensitive, as are those in CardCollector::take and keep, so names
    // have to arrive in upper case. A property newly handled in keep must be added here too.
    for (std::string_view wanted : {"BEGIN", "END", "VERSION", "N", "FN", "TEL"}) {
        if (name == wanted)
            return true;
    }
    return false;
}

// The properties of one card that make an entry.
struct Card {
    // Stands for the whole card: the contact's origin and the errors about an unfinished or
    // overfull card point to this line.
    std::size_t beginLine = 0;
    std::string version;
    // Kept undecoded until END, because VERSION decides how the bytes are read and may stand after
    // N, FN or TEL.
    std::optional<ContentLine> n;
    std::optional<ContentLine> fn;
    std::vector<ContentLine> tels;

    // A card without VERSION has an empty string here and so is read by the rules of 3.0 and 4.0.
    bool isLegacy() const { return version == "2.1"; }
};

// Charset names reach iconv_open; keep them to the characters real names use.
bool isPlausibleCharsetName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxCharsetNameLength)
        return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
        if (!ok)
            return false;
    }
    return true;
}

bool isUtf8Name(std::string_view name)
{
    return text::equalsIgnoringAsciiCase(name, "UTF-8") ||
           text::equalsIgnoringAsciiCase(name, "UTF8");
}

class CardDecoder {
public:
    explicit CardDecoder(const std::string& fileName) : m_fileName(fileName) {}

    Contact toContact(const Card& card);
    std::string decodedValue(const ContentLine& property, bool legacy);
    std::string phoneNumber(const ContentLine& tel, bool legacy);
    PhoneChoice phoneChoice(const std::vector<ContentLine>& tels, bool legacy);

private:
    std::string inCharset(const std::string& bytes, std::string_view charset, std::size_t line);
    std::string fromUnlabelled(const std::string& bytes, bool legacy, std::size_t line);
    CodePage& codePage(const std::string& name, std::size_t line);
    [[noreturn]] void fail(std::size_t line, const std::string& problem) const;

    void takeName(const Card& card, Contact& contact);
    void takePhones(const Card& card, Contact& contact);

    // A reference, so the caller's string must outlive the decoder.
    const std::string& m_fileName;
    // Keyed by the lower-cased name, so "CP1254" and "cp1254" share one converter for as long as
    // the decoder lives.
    std::map<std::string, std::unique_ptr<CodePage>> m_codePages;
};

void CardDecoder::fail(std::size_t line, const std::string& problem) const
{
    throw ExchangeError({m_fileName, line}, problem);
}

CodePage& CardDecoder::codePage(const std::string& name, std::size_t line)
{
    // The lookup creates an empty slot, filled only after both checks pass. If fail() throws, the
    // slot stays null and the name is checked again next time.
    std::unique_ptr<CodePage>& page = m_codePages[text::asciiLower(name)];
    if (!page) {
        if (!isPlausibleCharsetName(name) || !CodePage::isKnown(name))
            fail(line, "unknown character set \"" + std::string(text::truncated(name, 40)) + "\"");
        page = std::make_unique<CodePage>(name);
    }
    return *page;
}

std::string CardDecoder::inCharset(const std::string& bytes, std::string_view charset,
                                   std::size_t line)
{
    // UTF-8 needs no converter: the bytes are checked and returned unchanged.
    if (isUtf8Name(charset)) {
        if (const auto bad = text::invalidUtf8Offset(bytes))
            fail(line, "byte " + text::hexByte(static_cast<unsigned char>(bytes[*bad])) +
                           " is not valid UTF-8, although the value says CHARSET=UTF-8");
        return bytes;
    }
    CodePage& page = codePage(std::string(charset), line);
    std::size_t bad = 0;
    std::optional<std::string> converted = page.toUtf8(bytes, bad);
    if (!converted)
        fail(line, "byte " + text::hexByte(static_cast<unsigned char>(bytes[bad])) +
                       " has no character in the character set " + page.name());
    return std::move(*converted);
}

std::string CardDecoder::fromUnlabelled(const std::string& bytes, bool legacy, std::size_t line)
{
    // UTF-8 is tried first even for 2.1, so the code page is a fallback for bytes that cannot be
    // UTF-8. In "Kad\xFDn" the byte 0xFD is malformed UTF-8; a 2.1 card then reads it as "ı" from
    // CP1254, while a 3.0 card fails.
    const auto bad = text::invalidUtf8Offset(bytes);
    if (!bad)
        return bytes;
    if (legacy)
        return inCharset(bytes, kLegacyCodePage, line);
    fail(line, "byte " + text::hexByte(static_cast<unsigned char>(bytes[*bad])) +
                   " is not valid UTF-8 (vCard 3.0 and 4.0 are UTF-8; a CHARSET parameter would "
                   "name another character set)");
}

std::string CardDecoder::decodedValue(const ContentLine& property, bool legacy)
{
    std::string bytes = property.value;
    // Quoted-printable comes off first, because the character set describes the bytes it yields:
    // "=C5=9F" becomes 0xC5 0x9F, which is "ş" in UTF-8.
    if (property.isQuotedPrintable()) {
        std::size_t bad = 0;
        std::optional<std::string> decoded = QuotedPrintable::decode(bytes, bad);
        if (!decoded)
            fail(property.line, "bad quoted-printable sequence \"" + bytes.substr(bad, 3) +
                                    "\" in " + property.name);
        bytes = std::move(*decoded);
    }
    const std::string_view charset = property.parameter("CHARSET");
    // An explicit CHARSET is binding in every version: bytes that do not fit it fail, with no
    // fallback to another character set.
    if (!charset.empty())
        return inCharset(bytes, charset, property.line);
    return fromUnlabelled(bytes, legacy, property.line);
}

// The values of a structured component ("Ali,Rıza" in 3.0 and 4.0), unescaped and joined by spaces.
std::string componentText(std::string_view component, bool legacy)
{
    // In 2.1 a comma is ordinary text, so "Ali,Rıza" stays as it is; the later versions give "Ali
    // Rıza".
    if (legacy)
        return VCardText::unescaped(component);
    std::string joined;
    for (std::string_view value : VCardText::split(component, ',')) {
        std::string part = VCardText::unescaped(value);
        // Blank values are skipped so that "Ali,,Rıza" does not get two spaces.
        if (text::trimmed(part).empty())
            continue;
        joined += (joined.empty() ? "" : " ") + part;
    }
    return joined;
}

void CardDecoder::takeName(const Card& card, Contact& contact)
{
    if (card.n) {
        const std::string value = decodedValue(*card.n, card.isLegacy());
        // The parts are views into `value`, which therefore has to stay alive and unchanged here.
        // Splitting comes before unescaping, so that "\;" inside a surname does not end the
        // component.
        const std::vector<std::string_view> parts = VCardText::split(value, ';');
        const auto component = [&](std::size_t i) {
            return i < parts.size() ? componentText(parts[i], card.isLegacy()) : std::string();
        };
        // "Yılmaz;Ayşe;Nur" gives soyad "Yılmaz" and ad "Ayşe Nur". Components that the value
        // lacks count as empty, and those after the third are ignored.
        contact.soyad = component(0);
        contact.ad = text::joinedNonEmpty(component(1), component(2));
    }
    // One usable half of the name is enough to keep N. FN is decoded only when both halves are
    // blank, so an undecodable FN does not stop a card that N already names.
    const bool nameless = text::trimmed(contact.ad).empty() && text::trimmed(contact.soyad).empty();
    if (nameless && card.fn) {
        FullName name =
            FullName::split(VCardText::unescaped(decodedValue(*card.fn, card.isLegacy())));
        contact.ad = std::move(name.ad);
        contact.soyad = std::move(name.soyad);
    }
}

// The order of the tests settles numbers with several types: "HOME,FAX" is Other because fax is
// tested first, and "WORK,CELL" is Mobile.
PhoneChoice::Kind phoneKind(const ContentLine& tel)
{
    const auto is = [&tel](std::string_view type) { return tel.hasParameterValue("TYPE", type); };
    if (is("FAX") || is("PAGER"))
        return PhoneChoice::Kind::Other;
    if (is("CELL") || is("MOBILE") || is("IPHONE"))
        return PhoneChoice::Kind::Mobile;
    if (is("HOME"))
        return PhoneChoice::Kind::Home;
    if (is("WORK"))
        return PhoneChoice::Kind::Work;
    return PhoneChoice::Kind::Other;
}

// 1 (most preferred) to 100 from vCard 4.0's PREF=n; 1 for the older TYPE=pref; 0 for neither.
int phonePreference(const ContentLine& tel)
{
    // A PREF parameter that is not blank outranks TYPE=pref, even when its value is unusable.
    const std::string_view pref = text::trimmed(tel.parameter("PREF"));
    if (!pref.empty()) {
        int value = 0;
        const auto [end, error] = std::from_chars(pref.data(), pref.data() + pref.size(), value);
        // The whole text must be a number in range. "5x", "0" and "101" all give 100, the weakest
        // stated preference, rather than 0, which means none was stated.
        if (error == std::errc() && end == pref.data() + pref.size() && value >= 1 && value <= 100)
            return value;
        return 100;
    }
    return tel.hasParameterValue("TYPE", "PREF") ? 1 : 0;
}

// A tel: URI's number with its percent-encoding undone (but for control characters, which stay
// encoded), or a text number as it is.
std::string withoutTelScheme(std::string_view number)
{
    number = text::trimmed(number);
    if (!text::startsWithIgnoringAsciiCase(number, "tel:"))
        return std::string(number);
    number.remove_prefix(4);
    std::string decoded;
    for (std::size_t i = 0; i < number.size(); ++i) {
        if (number[i] == '%' && i + 2 < number.size() && text::hexDigitValue(number[i + 1]) >= 0 &&
            text::hexDigitValue(number[i + 2]) >= 0) {
            const int byte =
                text::hexDigitValue(number[i + 1]) * 16 + text::hexDigitValue(number[i + 2]);
            if (byte >= 0x20 && byte != 0x7F) {
                decoded += static_cast<char>(byte);
                i += 2;
                continue;
            }
        }
        decoded += number[i];
    }
    return decoded;
}

std::string CardDecoder::phoneNumber(const ContentLine& tel, bool legacy)
{
    return std::string(
        text::trimmed(withoutTelScheme(VCardText::unescaped(decodedValue(tel, legacy)))));
}

PhoneChoice CardDecoder::phoneChoice(const std::vector<ContentLine>& tels, bool legacy)
{
    PhoneChoice choice;
    for (const ContentLine& tel : tels)
        choice.offer(phoneNumber(tel, legacy), phoneKind(tel), phonePreference(tel));
    return choice;
}

void CardDecoder::takePhones(const Card& card, Contact& contact)
{
    auto [first, second] = phoneChoice(card.tels, card.isLegacy()).bestTwo();
    contact.telefon1 = std::move(first);
    contact.telefon2 = std::move(second);
}

Contact CardDecoder::toContact(const Card& card)
{
    // Any value that fails to decode throws from here, so a half-filled contact never reaches the
    // handler.
    Contact contact;
    contact.origin = {m_fileName, card.beginLine};
    takeName(card, contact);
    takePhones(card, contact);
    return contact;
}

bool hasValue(const ContentLine& line, std::string_view value)
{
    return text::equalsIgnoringAsciiCase(text::trimmed(line.value), value);
}

// Follows the framing of the cards: m_card is empty between cards and set from BEGIN to END. Lines
// must come in file order, with finish() after the last.
class CardCollector {
public:
    explicit CardCollector(const std::string& fileName) : m_fileName(fileName), m_decoder(fileName)
    {
    }

    void take(ContentLine line, ReadHandler& handler);
    void finish() const;

private:
    void begin(const ContentLine& line);
    void end(const ContentLine& line, ReadHandler& handler);
    void keep(ContentLine line);
    [[noreturn]] void fail(std::size_t line, const std::string& problem) const
    {
        throw ExchangeError({m_fileName, line}, problem);
    }

    const std::string& m_fileName;
    // One decoder serves all cards of the file, so a character set opened for one card is reused
    // by the next.
    CardDecoder m_decoder;
    std::optional<Card> m_card;
};

void CardCollector::take(ContentLine line, ReadHandler& handler)
{
    if (line.name == "BEGIN")
        begin(line);
    else if (line.name == "END")
        end(line, handler);
    else if (!m_card)
        fail(line.line, "\"" + std::string(text::truncated(line.name, kShownChars)) +
                            "\" outside a card (BEGIN:VCARD ... END:VCARD)");
    else
        keep(std::move(line));
}

void CardCollector::begin(const ContentLine& line)
{
    if (m_card)
        fail(line.line, "BEGIN inside the card begun at line " + std::to_string(m_card->beginLine) +
                            ", which has no END:VCARD");
    // A different kind of object, such as BEGIN:VCALENDAR, is refused here rather than skipped.
    if (!hasValue(line, "VCARD"))
        fail(line.line, "BEGIN:" + std::string(text::truncated(line.value, 40)) +
                            " where BEGIN:VCARD was expected");
    m_card.emplace();
    m_card->beginLine = line.line;
}

void CardCollector::end(const ContentLine& line, ReadHandler& handler)
{
    if (!m_card || !hasValue(line, "VCARD"))
        fail(line.line, "END:" + std::string(text::truncated(line.value, 40)) +
                            " without a matching BEGIN:VCARD");
    Contact contact = m_decoder.toContact(*m_card);
    // The card is closed before the handler runs, so the collector is already between cards if the
    // handler throws.
    m_card.reset();
    handler.contact(std::move(contact));
}

void CardCollector::keep(ContentLine line)
{
    // The last VERSION wins, but the first N and FN do: a repeated one matches no branch and is
    // dropped, as is any other property.
    if (line.name == "VERSION")
        m_card->version = text::trimmed(line.value);
    else if (line.name == "N" && !m_card->n)
        m_card->n = std::move(line);
    else if (line.name == "FN" && !m_card->fn)
        m_card->fn = std::move(line);
    else if (line.name == "TEL") {
        // Checked before adding, so the 1000th number is still accepted and the 1001st throws.
        if (m_card->tels.size() == VCardReader::kMaxPhonesInCard)
            fail(m_card->beginLine, "the card begun here has more than " +
                                        std::to_string(VCardReader::kMaxPhonesInCard) +
                                        " telephone numbers; that is no vCard");
        m_card->tels.push_back(std::move(line));
    }
}

void CardCollector::finish() const
{
    // Without this check, a file cut off in the middle of a card would lose that card silently.
    if (m_card)
        fail(m_card->beginLine, "the card begun here has no END:VCARD");
}

} // namespace

ReadResult VCardReader::read(const std::vector<ContentLine>& lines, const std::string& fileName)
{
    ReadResult result;
    ReadCollector collector(result);
    CardCollector cards(fileName);
    for (const ContentLine& line : lines)
        cards.take(line, collector);
    cards.finish();
    return result;
}

void VCardReader::read(std::string_view bytes, const std::string& fileName, ReadHandler& handler)
{
    // The byte order mark has to go first, or it would become part of the first property name and
    // hide the opening BEGIN.
    ContentLineReader lines(text::withoutBom(bytes), fileName, isWantedProperty);
    CardCollector cards(fileName);
    while (std::optional<ContentLine> line = lines.next())
        cards.take(std::move(*line), handler);
    cards.finish();
}

std::string VCardReader::decodedValue(const ContentLine& property, std::string_view version,
                                      const std::string& fileName)
{
    CardDecoder decoder(fileName);
    // VERSION is trimmed as in CardCollector::keep, so " 2.1" selects the same rules as in a full
    // read.
    return decoder.decodedValue(property, text::trimmed(version) == "2.1");
}

VCardReader::PhonePicks VCardReader::pickedPhones(const std::vector<ContentLine>& tels,
                                                  std::string_view version,
                                                  const std::string& fileName)
{
    CardDecoder decoder(fileName);
    const bool legacy = text::trimmed(version) == "2.1";
    const auto [first, second] = decoder.phoneChoice(tels, legacy).bestTwoOffers();
    PhonePicks picks{first, second, {}};
    for (const ContentLine& tel : tels)
        picks.numbers.push_back(decoder.phoneNumber(tel, legacy));
    return picks;
}

ReadResult VCardReader::read(std::string_view bytes, const std::string& fileName)
{
    // If the streaming read throws, this local result is lost with the contacts gathered so far;
    // callers who want those use the handler overload.
    ReadResult result;
    ReadCollector collector(result);
    read(bytes, fileName, collector);
    return result;
}

} // namespace exchange
