#pragma once

// A WebDAV multistatus answer read as it arrives, for the two answers that list a whole address
// book: the PROPFIND of every card's ETag and the sync-collection report. libxml2's push parser
// takes each piece of the body as the HTTP client receives it and reports elements to callbacks,
// which keep only what those answers are read for; no document is built. When the last byte has
// come, only the parser's end is left to do.
//
//     MultistatusReader reader(url);
//     const HttpResponse response =
//         http.send(request, [&reader](std::string_view piece) { reader.take(piece); });
//     reader.finish(response.status);
//     for (const ListedMember& member : reader.members()) { ... }
//
// Everything is read as Multistatus reads it, and guarded as XmlDocument guards it: nothing is
// loaded from the network, no entity is expanded, a document type declaration is refused, at
// most XmlDocument::kMaxElements elements are taken, and libxml2's errors go into the
// CardDavError, never to standard error.
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace carddav {

// One <D:response>: what DavMember and its properties tell of the resource.
struct ListedMember {
    std::string href;         // resolved against the request's URL and normalized (Url::resolved)
    long status = 0;          // the response's own status line, 0 when it has none
    bool found = false;       // a propstat of a 2xx status holds the properties (DavMember::prop)
    std::string etag;         // the getetag found, empty when there is none
    bool collection = false;  // its resourcetype names DAV:collection
    bool addressBook = false; // its resourcetype names CardDAV's addressbook

    bool operator==(const ListedMember&) const = default;
};

class MultistatusReader {
public:
    // `url`: where the request went, for the hrefs and for the messages.
    explicit MultistatusReader(std::string url);
    ~MultistatusReader();
    // Each member, once read, goes to `sink` as it comes instead of into members(). What the
    // sink throws ends the reading, and finish() throws it. A member handed over may still
    // belong to an answer that finish() then refuses.
    void handEachTo(std::function<void(ListedMember&&)> sink) { m_sink = std::move(sink); }
    MultistatusReader(const MultistatusReader&) = delete;
    MultistatusReader& operator=(const MultistatusReader&) = delete;

    // The next piece of the body. A fault found is kept for finish(), and what follows it is
    // ignored; nothing is thrown into the HTTP client's callback.
    void take(std::string_view piece) noexcept;
    // After the last piece. Throws CardDavError (BadAnswer) naming the URL, with the wording of
    // XmlDocument and Multistatus, for an answer that is no well-formed multistatus, and as
    // Url::resolved does for an href that is no URL; `status` is the answer's HTTP status, for
    // the error.
    void finish(long status);

    // The responses that name a resource, in the answer's order.
    const std::vector<ListedMember>& members() const { return m_members; }
    // The text of the multistatus's own <D:sync-token>, empty when it has none.
    const std::string& syncToken() const { return m_syncToken; }

private:
    struct Callbacks;
    enum class Role : unsigned char;
    enum class Fault : unsigned char;

    // The parts of the <D:response> or <D:propstat> being read.
    struct PropstatText {
        bool hasStatus = false;
        bool hasProp = false;
        bool hasEtag = false;
        bool hasResourceType = false;
        std::string status;
        std::string etag;
        bool collection = false;
        bool addressBook = false;
    };
    struct ResponseText {
        bool hasHref = false;
        bool hasStatus = false;
        std::string href;
        std::string status;
        ListedMember member;
    };

    void feed(std::string_view bytes);
    void parse(const char* bytes, std::size_t size, bool last);
    void startParser();
    void stop(Fault fault);
    void failWith(std::exception_ptr error) noexcept;
    void keepError(std::string message, int line);
    void startElement(std::string_view ns, std::string_view name);
    Role roleIn(Role parent, std::string_view ns, std::string_view name);
    Role textInto(std::string& text);
    void endElement();
    void endPropstat();
    void endResponse();
    void addText(std::string_view text);
    [[noreturn]] void throwBadXml(const std::string& problem) const;

    std::string m_url;
    void* m_parser = nullptr; // xmlParserCtxt*
    std::string m_held;       // bytes not given to the parser yet (feed())
    long m_openings = 0;      // '<' seen, as XmlDocument bounds the elements
    Fault m_fault;
    std::string m_firstError; // libxml2's first error, with its line
    std::exception_ptr m_error;

    std::vector<Role> m_open;      // the elements open, outermost first
    std::string* m_text = nullptr; // where the text of the element being read goes, if anywhere
    bool m_hasRoot = false;
    bool m_isMultistatus = false;
    bool m_hasSyncToken = false;
    ResponseText m_response;
    PropstatText m_propstat;
    std::vector<ListedMember> m_members;
    std::function<void(ListedMember&&)> m_sink;
    std::string m_syncToken;
};

} // namespace carddav
