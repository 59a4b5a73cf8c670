#include "CardDavError.h"
#include "FuzzEntry.h"
#include "Multistatus.h"
#include "MultistatusReader.h"
#include "Url.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kCollection = "https://dav.example.org/ayse/contacts/";
constexpr long kStatus = 207;

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// What the address book takes from an answer to a listing or a sync-collection report, however
// it was read; `error` is the message when reading it failed.
struct Reading {
    std::vector<carddav::ListedMember> members;
    std::string syncToken;
    std::optional<std::string> error;
};

// Read into a document, as every answer is: every member's href must be a URL in its one form,
// and the properties the sync asks for must be readable whatever the answer holds.
Reading readWhole(const std::string& body)
{
    carddav::HttpResponse response;
    response.status = kStatus;
    response.body = body;
    Reading reading;
    try {
        const carddav::Multistatus answer(response, kCollection);
        for (const carddav::DavMember& member : answer.members()) {
            require(carddav::Url::normalized(member.href) == member.href);
            member.property(carddav::kDav, "displayname");
            member.property(carddav::kCardDav, "address-data");
            member.hrefsIn(carddav::kDav, "current-user-principal");
            reading.members.push_back({member.href, member.status, member.prop.has_value(),
                                       member.property(carddav::kDav, "getetag"),
                                       member.isCollection(), member.isAddressBook()});
        }
        answer.about(kCollection);
        if (const auto token = answer.root().child(carddav::kDav, "sync-token"))
            reading.syncToken = token->text();
    } catch (const carddav::CardDavError& error) {
        require(error.kind() == carddav::CardDavError::Kind::BadAnswer);
        reading.error = error.what();
    }
    return reading;
}

// The length of each piece the body arrives in, taken from the body's own bytes from its end
// backwards: mostly a few bytes, which split names, tags, entities and UTF-8 sequences, now and
// then a few kilobytes.
std::size_t pieceLength(const std::string& body, std::size_t piece)
{
    const auto byte = static_cast<unsigned char>(body[body.size() - 1 - piece % body.size()]);
    return (byte & 0x80) ? 1 + static_cast<std::size_t>(byte & 0x7F) * 32
                         : 1 + static_cast<std::size_t>(byte & 0x0F);
}

Reading readStreamed(const std::string& body)
{
    carddav::MultistatusReader reader(kCollection);
    for (std::size_t at = 0, piece = 0; at < body.size(); ++piece) {
        const std::size_t length = std::min(pieceLength(body, piece), body.size() - at);
        reader.take(std::string_view(body).substr(at, length));
        at += length;
    }
    Reading reading;
    try {
        reader.finish(kStatus);
        reading.members = reader.members();
        reading.syncToken = reader.syncToken();
    } catch (const carddav::CardDavError& error) {
        require(error.kind() == carddav::CardDavError::Kind::BadAnswer);
        reading.error = error.what();
    }
    return reading;
}

// Why an answer was refused. libxml2 words the errors of its push parser a little otherwise than
// those of its reading a whole document, so a malformed answer is told by our wording alone.
enum class Refusal { Malformed, TooManyElements, DocumentType, NoMultistatus, BadHref };

Refusal refusalOf(const std::string& message)
{
    const std::string ours = std::string("the answer from ") + kCollection;
    if (!message.starts_with(ours))
        return Refusal::BadHref;
    if (message.ends_with("is no WebDAV multistatus"))
        return Refusal::NoMultistatus;
    if (message.ends_with("elements, which no address book needs"))
        return Refusal::TooManyElements;
    if (message.ends_with("it has a document type declaration or no element"))
        return Refusal::DocumentType;
    return Refusal::Malformed;
}

// The same refusal; but the streaming reader gives up at a document type declaration and at an
// href that is no URL without reading on, and where the document reader finds the answer
// malformed further on, it says so instead.
bool refuseAlike(const std::string& whole, const std::string& streamed)
{
    const Refusal wholeRefusal = refusalOf(whole);
    const Refusal streamedRefusal = refusalOf(streamed);
    if (wholeRefusal == Refusal::Malformed)
        return streamedRefusal == Refusal::Malformed || streamedRefusal == Refusal::DocumentType ||
               streamedRefusal == Refusal::BadHref;
    return whole == streamed;
}

// Both readings, when they differ, for whoever looks into the crash.
void show(const char* how, const Reading& reading)
{
    std::fprintf(stderr, "%s: %s, token \"%s\"\n", how,
                 reading.error ? reading.error->c_str() : "read", reading.syncToken.c_str());
    for (const carddav::ListedMember& member : reading.members)
        std::fprintf(stderr, "  %s status %ld found %d etag \"%s\" collection %d addressbook %d\n",
                     member.href.c_str(), member.status, member.found, member.etag.c_str(),
                     member.collection, member.addressBook);
}

bool agree(const std::string& body, const Reading& whole, const Reading& streamed);

// Reading a whole document, libxml2 takes a NUL byte after the root element for the end of its
// input and leaves what follows unread; as it arrives, the rest is read, and refused. No server
// sends that, and refusing it is the sound reading; up to the NUL byte, both must agree.
bool endsAtNulByte(const std::string& body, const Reading& whole, const Reading& streamed)
{
    const std::size_t nul = body.find('\0');
    if (nul == std::string::npos || !streamed.error ||
        refusalOf(*streamed.error) != Refusal::Malformed)
        return false;
    const std::string before = body.substr(0, nul);
    return agree(before, whole, readStreamed(before));
}

bool isUtf8(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if ((lead >= 0x80 && lead < 0xC0) || at + length > text.size())
            return false;
        for (std::size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
                return false;
        }
        at += length;
    }
    return true;
}

// Whether the whole of `body` converts from `encoding` to UTF-8: through iconv when it knows the
// encoding, else as ICU, which libxml2 then asks, takes the names it matches loosely (mostly
// UTF-8's: "utf_8").
bool decodes(const std::string& body, const std::string& encoding)
{
    const iconv_t converter = iconv_open("UTF-8", encoding.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return isUtf8(body);
    std::string in = body;
    std::string out(body.size() * 4 + 16, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t fromLeft = in.size();
    std::size_t toLeft = out.size();
    const std::size_t converted = iconv(converter, &from, &fromLeft, &to, &toLeft);
    iconv_close(converter);
    return converted != static_cast<std::size_t>(-1) && fromLeft == 0;
}

// The encoding named in the XML declaration, in upper case; empty when there is none.
std::string declaredEncoding(const std::string& body)
{
    std::size_t at = body.find("encoding");
    if (at == std::string::npos || at > body.find('>'))
        return {};
    at = body.find_first_not_of(" \t\r\n", at + 8);
    if (at == std::string::npos || body[at] != '=')
        return {};
    at = body.find_first_not_of(" \t\r\n", at + 1);
    if (at == std::string::npos || (body[at] != '"' && body[at] != '\''))
        return {};
    const std::size_t end = body.find(body[at], at + 1);
    if (end == std::string::npos)
        return {};
    std::string name = body.substr(at + 1, end - at - 1);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// libxml2 converts the encodings it does not know itself through iconv or ICU; when the
// answer's bytes do not convert, those let some pass or not depending on where the input is cut,
// so either reading may refuse what the other takes. Refusing them is the sound reading.
bool doesNotDecode(const std::string& body, const Reading& whole, const Reading& streamed)
{
    static const std::set<std::string> known{"",
                                             "UTF-8",
                                             "UTF8",
                                             "UTF-16",
                                             "UTF16",
                                             "ISO-10646-UCS-2",
                                             "UCS-2",
                                             "UCS2",
                                             "ISO-10646-UCS-4",
                                             "UCS-4",
                                             "UCS4",
                                             "ISO-8859-1",
                                             "ISO-LATIN-1",
                                             "ISO LATIN 1",
                                             "US-ASCII",
                                             "ASCII"};
    const auto malformed = [](const Reading& reading) {
        return reading.error && refusalOf(*reading.error) == Refusal::Malformed;
    };
    const auto conversionFailed = [](const Reading& reading) {
        return reading.error && reading.error->find("input conversion failed") != std::string::npos;
    };
    const std::string encoding = declaredEncoding(body);
    return (malformed(whole) || malformed(streamed)) && !known.contains(encoding) &&
           (conversionFailed(whole) || conversionFailed(streamed) || !decodes(body, encoding));
}

bool agree(const std::string& body, const Reading& whole, const Reading& streamed)
{
    if (whole.error || streamed.error) {
        if (whole.error && streamed.error && refuseAlike(*whole.error, *streamed.error))
            return true;
        return endsAtNulByte(body, whole, streamed) || doesNotDecode(body, whole, streamed);
    }
    return whole.members == streamed.members && whole.syncToken == streamed.syncToken;
}

} // namespace

// The bytes as a server's answer to a listing or a sync-collection report, read both ways the
// address book reads them: into a document, and as it arrives, in pieces of many lengths. Both
// must find the same members with the same hrefs, statuses and ETags, the same sync token, or
// both refuse the answer with the same message.
int fuzzEntry(const std::uint8_t* data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    const Reading whole = readWhole(body);
    const Reading streamed = readStreamed(body);
    if (agree(body, whole, streamed))
        return 0;
    show("as a document", whole);
    show("as it arrives", streamed);
    std::abort();
}
