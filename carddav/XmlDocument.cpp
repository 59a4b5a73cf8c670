#include "XmlDocument.h"

#include "CardDavError.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace carddav {
namespace {

const xmlNode* nodeOf(const void* node)
{
    return static_cast<const xmlNode*>(node);
}

std::string_view asView(const xmlChar* text)
{
    // A null string from libxml2 becomes an empty view. The view owns nothing and ends with the
    // tree or buffer behind it.
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

[[noreturn]] void badXml(const std::string& url, const std::string& problem)
{
    throw CardDavError(CardDavError::Kind::BadAnswer, url, 0,
                       "the answer from " + url + " is not a WebDAV reply: " + problem);
}

// The first error libxml2 reports while reading a document, as one line with its place.
struct FirstXmlError {
    std::string text;
};

void keepFirstError(void* user, xmlErrorPtr error)
{
    auto* first = static_cast<FirstXmlError*>(user);
    if (!first->text.empty() || !error || error->level < XML_ERR_ERROR)
        return;
    std::string message = error->message ? error->message : "malformed XML";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    first->text = message + " (line " + std::to_string(error->line) + ")";
}

void initLibxmlOnce()
{
    // call_once keeps two threads that parse their first documents together from both running the
    // initialization.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

} // namespace

bool XmlElement::is(std::string_view ns, std::string_view name) const
{
    const xmlNode* node = nodeOf(m_node);
    // Prefixes play no part: D:href with D bound to "DAV:" matches kDav and "href". An element in
    // no namespace has a null ns and matches nothing.
    return node->type == XML_ELEMENT_NODE && node->ns && asView(node->ns->href) == ns &&
           asView(node->name) == name;
}

std::vector<XmlElement> XmlElement::children() const
{
    std::vector<XmlElement> found;
    for (const xmlNode* child = nodeOf(m_node)->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            found.emplace_back(child);
    }
    return found;
}

std::vector<XmlElement> XmlElement::children(std::string_view ns, std::string_view name) const
{
    std::vector<XmlElement> found;
    for (const XmlElement& child : children()) {
        if (child.is(ns, name))
            found.push_back(child);
    }
    return found;
}

std::optional<XmlElement> XmlElement::child(std::string_view ns, std::string_view name) const
{
    for (const XmlElement& child : children()) {
        if (child.is(ns, name))
            return child;
    }
    return std::nullopt;
}

std::string XmlElement::text() const
{
    // libxml2 returns an allocated copy, which has to be released with xmlFree once the string is
    // made.
    xmlChar* content = xmlNodeGetContent(nodeOf(m_node));
    std::string text(asView(content));
    xmlFree(content);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // For " ab\n" first is 1 and last is 2, so two characters are kept.
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

XmlDocument::XmlDocument(std::string_view text, const std::string& url)
{
    initLibxmlOnce();
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        badXml(url, "it is too large");
    // libxml2 keeps about a hundred bytes for every element: an answer of many small ones would
    // take many times its size in memory.
    if (std::count(text.begin(), text.end(), '<') > kMaxElements)
        badXml(url, "it holds more than " + std::to_string(kMaxElements) +
                        " elements, which no address book needs");
    // No XML_PARSE_NOENT or XML_PARSE_DTDLOAD: entities stay unexpanded and nothing outside is
    // loaded. XML_PARSE_HUGE lifts libxml2's 10 MB bound on one text node, which a card with
    // photos passes; the HTTP client bounds the whole answer. libxml2's errors go to the
    // structured handler, which keeps the first, and never to standard error.
    FirstXmlError first;
    xmlSetStructuredErrorFunc(&first, keepFirstError);
    xmlDoc* document =
        xmlReadMemory(text.data(), static_cast<int>(text.size()), url.c_str(), nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR | XML_PARSE_HUGE);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!document)
        badXml(url, first.text.empty() ? "malformed XML" : first.text);
    if (document->intSubset || !xmlDocGetRootElement(document)) {
        xmlFreeDoc(document);
        badXml(url, "it has a document type declaration or no element");
    }
    m_document = document;
}

XmlDocument::~XmlDocument()
{
    xmlFreeDoc(static_cast<xmlDoc*>(m_document));
}

XmlElement XmlDocument::root() const
{
    return XmlElement(xmlDocGetRootElement(static_cast<xmlDoc*>(m_document)));
}

std::string XmlDocument::escaped(std::string_view text)
{
    std::string out;
    // One pass over the input, so the ampersand of an added entity is not escaped again.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace carddav
