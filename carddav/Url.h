#pragma once

// The URLs of an address book and its cards. A server names a card by an href that may be a
// full URL, an absolute path or a path relative to the collection, with its own choice of
// percent-encoding; these turn any of them into one form, so that two names of the same card
// compare equal.
#include <string>
#include <string_view>

namespace carddav {

class Url {
public:
    // `href` resolved against `base` and normalized (below). Throws CardDavError (BadAnswer) for
    // text that is no URL or reference.
    static std::string resolved(const std::string& base, const std::string& href);
    // Scheme and host in lower case, no user name or password, no fragment, and the path's
    // percent-encoding in one form: unreserved characters plain, everything else that needs it
    // as %XX with upper-case digits.
    static std::string normalized(const std::string& url);
    // The URL as it may be shown: without user name and password. Text that is no URL is shown
    // as "(invalid URL)".
    static std::string shown(const std::string& url);
    // "https://host:port", normalized: whether two URLs are on the same server.
    static std::string origin(const std::string& url);
    // The scheme in lower case ("https"); empty for text that is no URL.
    static std::string scheme(const std::string& url);
    // The host name in lower case, as a password is stored for it.
    static std::string host(const std::string& url);
    // The path (and query) of a URL, as a WebDAV request body names a resource on its server.
    static std::string path(const std::string& url);
    // One path segment made of any text: every byte but the unreserved ones as %XX.
    static std::string encodedSegment(std::string_view name);
    // The URL with exactly one '/' at the end of its path, as a collection's URL.
    static std::string asCollection(const std::string& url);

    // Whether the URL names a user or a password before its host ("ayse@", "ayse:pw@", "@"). Text
    // that is no URL has none.
    static bool hasUserInfo(const std::string& url);
    // Whether the host a request to the URL goes to is this machine: localhost, 127.0.0.1 or
    // [::1], decided on the host as libcurl reads it (percent-decoding undone, case folded,
    // numeric forms such as 127.1 or [0::1] in their usual form, a trailing dot dropped), so that
    // the answer is about the host the request really reaches. False for text that is no URL.
    static bool isLoopback(const std::string& url);
};

} // namespace carddav
