#pragma once

// A WebDAV multistatus answer (RFC 4918) read into its members: for each <D:response>, the
// resource it names and the properties the server found for it. The hrefs are resolved against
// the URL the request went to and normalized (Url::resolved), so that they compare with URLs
// made here.
#include "HttpClient.h"
#include "XmlDocument.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carddav {

struct DavMember {
    std::string href;
    long status = 0;                // the response's own status line, 0 when it has none
    std::optional<XmlElement> prop; // the properties found (the propstat of a 2xx status)

    // The text of a property found, empty when it was not.
    std::string property(std::string_view ns, std::string_view name) const;
    // The hrefs inside a property found, such as current-user-principal's, as the server wrote
    // them.
    std::vector<std::string> hrefsIn(std::string_view ns, std::string_view name) const;
    bool isCollection() const;
    bool isAddressBook() const;
    // Whether the supported-report-set found names the report; nullopt when none was found.
    std::optional<bool> offersReport(std::string_view ns, std::string_view report) const;
};

class Multistatus {
public:
    // Throws CardDavError (BadAnswer) naming `url` for an answer that is no multistatus.
    Multistatus(const HttpResponse& response, const std::string& url);
    Multistatus(const Multistatus&) = delete;
    Multistatus& operator=(const Multistatus&) = delete;

    const std::vector<DavMember>& members() const { return m_members; }
    // The <D:multistatus> element itself, for what it holds besides the responses.
    XmlElement root() const { return m_document.root(); }
    // The member about `url` itself, a trailing '/' or its absence not counted; null when the
    // answer has none.
    const DavMember* about(const std::string& url) const;
    // The code of a status line ("HTTP/1.1 404 Not Found"), 0 when it has none.
    static long statusOf(const std::string& statusLine);

private:
    XmlDocument m_document; // the members' properties point into it
    std::vector<DavMember> m_members;
};

} // namespace carddav
