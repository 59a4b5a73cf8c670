#pragma once

// WebDAV answers read through libxml2, by namespace and local name. Parsing never reaches the
// network and expands no entities; an answer with a document type declaration is refused, since
// no WebDAV answer needs one and it is how entity bombs come in. Text nodes may pass libxml2's
// 10 MB bound (a card with photos does); the HTTP client bounds the whole answer. libxml2's
// errors are taken through its structured handler into the CardDavError, never printed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carddav {

inline constexpr std::string_view kDav = "DAV:";
inline constexpr std::string_view kCardDav = "urn:ietf:params:xml:ns:carddav";

class XmlElement {
public:
    explicit XmlElement(const void* node) : m_node(node) {}

    bool is(std::string_view ns, std::string_view name) const;
    std::vector<XmlElement> children(std::string_view ns, std::string_view name) const;
    std::vector<XmlElement> children() const; // every child element
    std::optional<XmlElement> child(std::string_view ns, std::string_view name) const;
    // The text inside, with that of descendants, surrounding blanks removed.
    std::string text() const;

private:
    const void* m_node; // xmlNode*
};

class XmlDocument {
public:
    // Room for the listing of an address book of a hundred thousand cards.
    static constexpr long kMaxElements = 2'000'000;

    // Throws CardDavError (BadAnswer) naming `url` for text that is no well-formed XML.
    XmlDocument(std::string_view text, const std::string& url);
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    XmlElement root() const;

    // Text as the content of an element of a request.
    static std::string escaped(std::string_view text);

private:
    void* m_document; // xmlDoc*
};

} // namespace carddav
