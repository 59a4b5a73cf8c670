#include "MultistatusReader.h"

#include "AsciiText.h"
#include "CardDavError.h"
#include "Multistatus.h"
#include "Url.h"
#include "XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <mutex>

namespace carddav {

enum class MultistatusReader::Role : unsigned char {
    Multistatus,
    Response,
    Propstat,
    Prop,
    ResourceType,
    Text,  // an element whose text is kept: href, status, getetag, sync-token
    Other, // anything else, or inside a Text element
};

enum class MultistatusReader::Fault : unsigned char {
    None,
    Malformed,
    TooManyElements,
    DocumentType,
    NotMultistatus,
    Thrown, // an error of our own in a callback, kept in m_error
};

namespace {

// What the encoding of a document is told from, its first bytes (a byte order mark, or "<?xm" in
// one of the encodings): the parser sees at least these at once.
constexpr std::size_t kHeadBytes = 4;

constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR | XML_PARSE_HUGE;

std::string_view asView(const xmlChar* text)
{
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// The length of `bytes` without what may be an unfinished UTF-8 sequence at its end: a lead byte
// short of the bytes it needs, or up to three continuation bytes without one. Converting an
// answer that names UTF-8 by an alias libxml2 does not know (through ICU), the push parser
// fails on a sequence cut in two.
std::size_t wholeSequences(std::string_view bytes)
{
    constexpr std::size_t kLongestSequence = 4;
    std::size_t back = 1;
    for (; back < kLongestSequence && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size() - (back - 1);
}

// The length of `bytes` that the parser may be given now: libxml2's push parser reads a long
// text whose piece ends in "]" or "]]" as if no more followed, and so misses the "]]>" that no
// text may hold. Those brackets wait for the next piece, and so does an unfinished UTF-8
// sequence.
std::size_t readyLength(std::string_view bytes)
{
    constexpr std::size_t kBracketsHeld = 2;
    std::size_t length = wholeSequences(bytes);
    for (std::size_t held = 0; held < kBracketsHeld && length > 0 && bytes[length - 1] == ']';
         ++held)
        --length;
    return length;
}

bool isDav(std::string_view ns, std::string_view name, std::string_view wanted)
{
    return ns == kDav && name == wanted;
}

void initLibxmlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

} // namespace

// libxml2's callbacks, each handing over to the reader; no exception may pass through libxml2.
struct MultistatusReader::Callbacks {
    static MultistatusReader& readerOf(void* user)
    {
        return *static_cast<MultistatusReader*>(user);
    }

    static void startElement(void* user, const xmlChar* name, const xmlChar*, const xmlChar* ns,
                             int, const xmlChar**, int, int, const xmlChar**)
    {
        MultistatusReader& reader = readerOf(user);
        try {
            reader.startElement(asView(ns), asView(name));
        } catch (...) {
            reader.failWith(std::current_exception());
        }
    }

    static void endElement(void* user, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        MultistatusReader& reader = readerOf(user);
        try {
            reader.endElement();
        } catch (...) {
            reader.failWith(std::current_exception());
        }
    }

    static void text(void* user, const xmlChar* text, int length)
    {
        MultistatusReader& reader = readerOf(user);
        try {
            reader.addText(std::string_view(reinterpret_cast<const char*>(text),
                                            static_cast<std::size_t>(length)));
        } catch (...) {
            reader.failWith(std::current_exception());
        }
    }

    // No WebDAV answer needs a document type declaration; it is how entity bombs come in.
    static void documentType(void* user, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        readerOf(user).stop(Fault::DocumentType);
    }

    // The first error, as one line with its place, as XmlDocument keeps it.
    static void error(void* user, xmlErrorPtr error)
    {
        if (!error || error->level < XML_ERR_ERROR)
            return;
        MultistatusReader& reader = readerOf(user);
        try {
            reader.keepError(error->message ? error->message : "malformed XML", error->line);
        } catch (...) {
            reader.failWith(std::current_exception());
        }
    }

    static void silent(void*, const char*, ...) {}

    static xmlSAXHandler handler()
    {
        xmlSAXHandler handler{};
        handler.initialized = XML_SAX2_MAGIC;
        handler.startElementNs = startElement;
        handler.endElementNs = endElement;
        handler.characters = text;
        handler.ignorableWhitespace = text;
        handler.cdataBlock = text;
        handler.internalSubset = documentType;
        return handler;
    }
};

MultistatusReader::MultistatusReader(std::string url) : m_url(std::move(url)), m_fault(Fault::None)
{
    initLibxmlOnce();
}

MultistatusReader::~MultistatusReader()
{
    if (m_parser)
        xmlFreeParserCtxt(static_cast<xmlParserCtxtPtr>(m_parser));
}

void MultistatusReader::take(std::string_view piece) noexcept
{
    m_openings += std::count(piece.begin(), piece.end(), '<');
    if (m_fault != Fault::None)
        return;
    if (m_openings > XmlDocument::kMaxElements)
        return stop(Fault::TooManyElements);
    try {
        if (m_held.empty())
            return feed(piece);
        std::string pending = std::move(m_held);
        m_held.clear();
        pending.append(piece);
        feed(pending);
    } catch (...) {
        failWith(std::current_exception());
    }
}

// The parser is given pieces that it reads as it would the whole (readyLength()); what is held
// back is a few bytes, and at the start, what the encoding is told from.
void MultistatusReader::feed(std::string_view bytes)
{
    const std::size_t ready = m_parser || bytes.size() >= kHeadBytes ? readyLength(bytes) : 0;
    if (ready > 0) {
        if (!m_parser)
            startParser();
        parse(bytes.data(), ready, false);
    }
    m_held.assign(bytes.substr(ready));
}

void MultistatusReader::finish(long status)
{
    if (m_fault == Fault::None && m_openings > XmlDocument::kMaxElements)
        m_fault = Fault::TooManyElements;
    if (m_fault == Fault::None) {
        if (!m_parser)
            startParser();
        parse(m_held.data(), m_held.size(), true);
        m_held.clear();
    }
    if (m_fault == Fault::None && (!m_hasRoot || !m_open.empty()))
        m_fault = Fault::Malformed;
    if (m_fault == Fault::None && !m_isMultistatus)
        m_fault = Fault::NotMultistatus;
    switch (m_fault) {
    case Fault::None:
        m_syncToken = std::string(engine::trimmed(m_syncToken));
        return;
    case Fault::Malformed:
        throwBadXml(m_firstError.empty() ? "malformed XML" : m_firstError);
    case Fault::TooManyElements:
        throwBadXml("it holds more than " + std::to_string(XmlDocument::kMaxElements) +
                    " elements, which no address book needs");
    case Fault::DocumentType:
        throwBadXml("it has a document type declaration or no element");
    case Fault::NotMultistatus:
        throw CardDavError(CardDavError::Kind::BadAnswer, m_url, status,
                           "the answer from " + m_url + " is no WebDAV multistatus");
    case Fault::Thrown:
        std::rethrow_exception(m_error);
    }
    throwBadXml("malformed XML");
}

void MultistatusReader::startParser()
{
    static xmlSAXHandler handler = Callbacks::handler();
    xmlParserCtxtPtr parser = xmlCreatePushParserCtxt(&handler, this, nullptr, 0, m_url.c_str());
    if (!parser)
        throw std::bad_alloc();
    m_parser = parser;
    xmlCtxtUseOptions(parser, kParseOptions);
    parser->sax->serror = Callbacks::error;
}

// libxml2's errors go to the handler while it parses, and never to standard error: through the
// parser's own handler, the global one for those raised without a parser, and a silent generic
// one for the push parser's few plain messages.
void MultistatusReader::parse(const char* bytes, std::size_t size, bool last)
{
    auto* parser = static_cast<xmlParserCtxtPtr>(m_parser);
    xmlSetStructuredErrorFunc(this, Callbacks::error);
    xmlSetGenericErrorFunc(nullptr, Callbacks::silent);
    const int result = xmlParseChunk(parser, bytes, static_cast<int>(size), last ? 1 : 0);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    // Input that does not decode halts the parser without marking the document malformed.
    const bool halted = result == XML_PARSER_EOF || result == XML_ERR_INVALID_ENCODING;
    if (m_fault == Fault::None && (!parser->wellFormed || halted))
        m_fault = Fault::Malformed;
}

void MultistatusReader::stop(Fault fault)
{
    if (m_fault == Fault::None)
        m_fault = fault;
    if (m_parser)
        xmlStopParser(static_cast<xmlParserCtxtPtr>(m_parser));
}

void MultistatusReader::failWith(std::exception_ptr error) noexcept
{
    if (!m_error)
        m_error = std::move(error);
    stop(Fault::Thrown);
}

void MultistatusReader::keepError(std::string message, int line)
{
    if (!m_firstError.empty())
        return;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    m_firstError = message + " (line " + std::to_string(line) + ")";
}

// Each element's role follows from its parent's, as Multistatus and DavMember look for them: the
// responses right in the multistatus, and in each the first href and status, every propstat,
// and in a propstat its first status and prop, and the first getetag and resourcetype in that.
// An answer that is no multistatus is still read to its end, ignored, so that a malformed one is
// told of as such.
void MultistatusReader::startElement(std::string_view ns, std::string_view name)
{
    if (!m_open.empty())
        m_open.push_back(roleIn(m_open.back(), ns, name));
    else if (isDav(ns, name, "multistatus"))
        m_open.push_back(Role::Multistatus);
    else
        m_open.push_back(Role::Other);
    if (m_open.size() == 1) {
        m_hasRoot = true;
        m_isMultistatus = m_open.back() == Role::Multistatus;
    }
}

MultistatusReader::Role MultistatusReader::roleIn(Role parent, std::string_view ns,
                                                  std::string_view name)
{
    switch (parent) {
    case Role::Multistatus:
        if (isDav(ns, name, "response")) {
            m_response = ResponseText{};
            return Role::Response;
        }
        if (isDav(ns, name, "sync-token") && !m_hasSyncToken) {
            m_hasSyncToken = true;
            return textInto(m_syncToken);
        }
        return Role::Other;
    case Role::Response:
        if (isDav(ns, name, "href") && !m_response.hasHref) {
            m_response.hasHref = true;
            return textInto(m_response.href);
        }
        if (isDav(ns, name, "status") && !m_response.hasStatus) {
            m_response.hasStatus = true;
            return textInto(m_response.status);
        }
        if (isDav(ns, name, "propstat")) {
            m_propstat = PropstatText{};
            return Role::Propstat;
        }
        return Role::Other;
    case Role::Propstat:
        if (isDav(ns, name, "status") && !m_propstat.hasStatus) {
            m_propstat.hasStatus = true;
            return textInto(m_propstat.status);
        }
        if (isDav(ns, name, "prop") && !m_propstat.hasProp) {
            m_propstat.hasProp = true;
            return Role::Prop;
        }
        return Role::Other;
    case Role::Prop:
        if (isDav(ns, name, "getetag") && !m_propstat.hasEtag) {
            m_propstat.hasEtag = true;
            return textInto(m_propstat.etag);
        }
        if (isDav(ns, name, "resourcetype") && !m_propstat.hasResourceType) {
            m_propstat.hasResourceType = true;
            return Role::ResourceType;
        }
        return Role::Other;
    case Role::ResourceType:
        m_propstat.collection = m_propstat.collection || isDav(ns, name, "collection");
        m_propstat.addressBook =
            m_propstat.addressBook || (ns == kCardDav && name == "addressbook");
        return Role::Other;
    case Role::Text:
    case Role::Other:
        return Role::Other;
    }
    return Role::Other;
}

MultistatusReader::Role MultistatusReader::textInto(std::string& text)
{
    m_text = &text;
    return Role::Text;
}

void MultistatusReader::endElement()
{
    const Role role = m_open.back();
    m_open.pop_back();
    if (role == Role::Text)
        m_text = nullptr;
    else if (role == Role::Propstat)
        endPropstat();
    else if (role == Role::Response)
        endResponse();
}

// As in Multistatus, the last propstat of a 2xx status with a prop holds the properties found.
void MultistatusReader::endPropstat()
{
    if (!m_propstat.hasStatus || !m_propstat.hasProp ||
        Multistatus::statusOf(std::string(engine::trimmed(m_propstat.status))) / 100 != 2)
        return;
    ListedMember& member = m_response.member;
    member.found = true;
    member.etag = std::string(engine::trimmed(m_propstat.etag));
    member.collection = m_propstat.collection;
    member.addressBook = m_propstat.addressBook;
}

// The href is resolved as the response ends, while the rest of the answer is still coming.
void MultistatusReader::endResponse()
{
    if (!m_response.hasHref)
        return;
    ListedMember& member = m_response.member;
    member.href = Url::resolved(m_url, std::string(engine::trimmed(m_response.href)));
    if (m_response.hasStatus)
        member.status = Multistatus::statusOf(std::string(engine::trimmed(m_response.status)));
    if (m_sink)
        m_sink(std::move(member));
    else
        m_members.push_back(std::move(member));
}

void MultistatusReader::addText(std::string_view text)
{
    if (m_text)
        m_text->append(text);
}

void MultistatusReader::throwBadXml(const std::string& problem) const
{
    throw CardDavError(CardDavError::Kind::BadAnswer, m_url, 0,
                       "the answer from " + m_url + " is not a WebDAV reply: " + problem);
}

} // namespace carddav
