#include "Url.h"

#include "CardDavError.h"
#include "Text.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <vector>

namespace carddav {
namespace {

struct CurlUrlFree {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, CurlUrlFree>;

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Characters a path may hold as they are, besides '/' and '%'.
bool isPlainInPath(unsigned char c)
{
    if (isUnreserved(c))
        return true;
    for (char allowed : std::string_view("!$&'()*+,;=:@")) {
        if (c == static_cast<unsigned char>(allowed))
            return true;
    }
    return false;
}

void appendEscaped(std::string& out, unsigned char c)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

// The path with its "." and ".." segments taken out as a server resolves them. libcurl does it
// for the path as written; these are those that percent-decoding ("%2e%2e") brings to light.
std::string withoutDotSegments(const std::string& path)
{
    std::vector<std::string> segments;
    std::size_t start = 1;
    bool endsInDirectory = false;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string segment = path.substr(start, end - start);
        endsInDirectory = segment == "." || segment == "..";
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& segment : segments)
        out += "/" + segment;
    if (endsInDirectory || out.empty())
        out += "/";
    return out;
}

std::string normalizedPath(std::string_view path)
{
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        auto c = static_cast<unsigned char>(path[i]);
        if (c == '%' && i + 2 < path.size() && exchange::text::hexDigitValue(path[i + 1]) >= 0 &&
            exchange::text::hexDigitValue(path[i + 2]) >= 0) {
            c = static_cast<unsigned char>(exchange::text::hexDigitValue(path[i + 1]) * 16 +
                                           exchange::text::hexDigitValue(path[i + 2]));
            i += 2;
            if (isPlainInPath(c))
                out += static_cast<char>(c);
            else
                appendEscaped(out, c);
        } else if (c == '/' || isPlainInPath(c)) {
            out += static_cast<char>(c);
        } else {
            appendEscaped(out, c);
        }
    }
    if (out.empty() || out.front() != '/')
        out.insert(0, "/");
    return withoutDotSegments(out);
}

// Gives an empty string for a part the URL lacks as well as for a failure. The text from libcurl
// has to be released with curl_free.
std::string part(CURLU* handle, CURLUPart which, unsigned flags = 0)
{
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value)
        return {};
    std::string result(value);
    curl_free(value);
    return result;
}

std::string lowered(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

UrlHandle parsed(const std::string& url)
{
    UrlHandle handle(curl_url());
    if (!handle)
        throw std::bad_alloc();
    if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK)
        return nullptr;
    return handle;
}

// libcurl gives the host with its percent-encoding undone; a '%' that decoding brought in is
// encoded again, so that the URL reads back with the same host rather than one decoded twice.
std::string hostInUrl(const std::string& host)
{
    std::string out;
    for (char c : lowered(host)) {
        if (c == '%')
            out += "%25";
        else
            out += c;
    }
    return out;
}

std::string joinedParts(CURLU* handle)
{
    std::string url =
        lowered(part(handle, CURLUPART_SCHEME)) + "://" + hostInUrl(part(handle, CURLUPART_HOST));
    const std::string port = part(handle, CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
    if (!port.empty())
        url += ":" + port;
    url += normalizedPath(part(handle, CURLUPART_PATH));
    const std::string query = part(handle, CURLUPART_QUERY);
    if (!query.empty())
        url += "?" + query;
    return url;
}

// The URL in its one form, which must read back as itself. A host that libcurl decodes can read
// differently once decoded ("%341" is "41", which read again is the address 0.0.0.41), so the
// form is read once more; one that still changes, or that libcurl refuses once decoded, is taken
// for no URL at all.
std::optional<std::string> joined(CURLU* handle)
{
    std::string url = joinedParts(handle);
    for (int reading = 0; reading < 2; ++reading) {
        UrlHandle again = parsed(url);
        if (!again)
            return std::nullopt;
        std::string next = joinedParts(again.get());
        if (next == url)
            return url;
        url = std::move(next);
    }
    return std::nullopt;
}

[[noreturn]] void notAUrl(const std::string& base, const std::string& text)
{
    throw CardDavError(CardDavError::Kind::BadAnswer, Url::shown(base), 0,
                       "\"" + text.substr(0, 200) + "\" is not a URL or a path on " +
                           Url::shown(base));
}

// An absolute path of unreserved characters only, without "." or ".." segments, is in its one
// form already, and stays so under the base's origin: what servers list for every card, and too
// many (10,000 in an answer) to parse each with libcurl three times over.
bool isPlainAbsolutePath(const std::string& href)
{
    if (href.size() < 2 || href[0] != '/' || href[1] == '/')
        return false;
    std::size_t segmentStart = 1;
    for (std::size_t i = 1; i <= href.size(); ++i) {
        if (i == href.size() || href[i] == '/') {
            const std::string_view segment(href.data() + segmentStart, i - segmentStart);
            if (segment == "." || segment == "..")
                return false;
            segmentStart = i + 1;
        } else if (!isUnreserved(static_cast<unsigned char>(href[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string Url::resolved(const std::string& base, const std::string& href)
{
    if (isPlainAbsolutePath(href)) {
        // One answer resolves all its hrefs against one base: its origin is worked out once.
        thread_local std::string lastBase, lastOrigin;
        if (base != lastBase) {
            lastOrigin = origin(base);
            lastBase = base;
        }
        return lastOrigin + href;
    }
    UrlHandle handle = parsed(base);
    if (!handle)
        notAUrl(base, base);
    if (curl_url_set(handle.get(), CURLUPART_URL, href.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK)
        notAUrl(base, href);
    std::optional<std::string> url = joined(handle.get());
    if (!url)
        notAUrl(base, href);
    return *url;
}

std::string Url::normalized(const std::string& url)
{
    UrlHandle handle = parsed(url);
    std::optional<std::string> normal = handle ? joined(handle.get()) : std::nullopt;
    if (!normal)
        notAUrl(url, url);
    return *normal;
}

std::string Url::shown(const std::string& url)
{
    UrlHandle handle = parsed(url);
    std::optional<std::string> normal = handle ? joined(handle.get()) : std::nullopt;
    return normal ? *normal : "(invalid URL)";
}

std::string Url::origin(const std::string& url)
{
    const std::string normal = normalized(url);
    // Skips the two slashes after the scheme; normalizedPath yields at least "/", so the next
    // slash starts the path.
    const std::size_t path = normal.find('/', normal.find("://") + 3);
    return path == std::string::npos ? normal : normal.substr(0, path);
}

std::string Url::scheme(const std::string& url)
{
    UrlHandle handle = parsed(url);
    return handle ? lowered(part(handle.get(), CURLUPART_SCHEME)) : std::string();
}

std::string Url::host(const std::string& url)
{
    UrlHandle handle = parsed(url);
    if (!handle)
        notAUrl(url, url);
    return lowered(part(handle.get(), CURLUPART_HOST));
}

std::string Url::path(const std::string& url)
{
    UrlHandle handle = parsed(url);
    if (!handle)
        notAUrl(url, url);
    std::string path = normalizedPath(part(handle.get(), CURLUPART_PATH));
    const std::string query = part(handle.get(), CURLUPART_QUERY);
    return query.empty() ? path : path + "?" + query;
}

// Stricter than normalizedPath, as a name may hold a slash: "a/b@c" gives "a%2Fb%40c". Normalising
// the URL later turns "%40" back into "@" but leaves "%2F".
std::string Url::encodedSegment(std::string_view name)
{
    std::string out;
    for (char c : name) {
        if (isUnreserved(static_cast<unsigned char>(c)))
            out += c;
        else
            appendEscaped(out, static_cast<unsigned char>(c));
    }
    return out;
}

bool Url::hasUserInfo(const std::string& url)
{
    UrlHandle handle = parsed(url);
    if (!handle)
        return false;
    char* value = nullptr;
    bool named = false;
    for (CURLUPart which : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
        if (curl_url_get(handle.get(), which, &value, 0) == CURLUE_OK) {
            named = true;
            curl_free(value);
            value = nullptr;
        }
    }
    return named;
}

// Decided on the URL's one form, the one requests go to: a host that percent-decoding makes an
// address ("%3127.1" is 127.1, that is 127.0.0.1) is judged as that address.
bool Url::isLoopback(const std::string& url)
{
    UrlHandle original = parsed(url);
    const std::optional<std::string> normal = original ? joined(original.get()) : std::nullopt;
    UrlHandle handle = normal ? parsed(*normal) : nullptr;
    if (!handle)
        return false;
    std::string host = lowered(part(handle.get(), CURLUPART_HOST, CURLU_URLDECODE));
    if (host.ends_with(".") && !host.starts_with("["))
        host.pop_back();
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

std::string Url::asCollection(const std::string& url)
{
    std::string normal = normalized(url);
    // The first question mark starts the query, because one in the path is written as "%3F". With
    // path "/a//" and query "x=1" the tail is "?x=1", the slashes go, and the result ends in
    // "/a/?x=1".
    const std::size_t query = normal.find('?');
    std::string tail = query == std::string::npos ? "" : normal.substr(query);
    normal.resize(normal.size() - tail.size());
    while (!normal.empty() && normal.back() == '/')
        normal.pop_back();
    return normal + "/" + tail;
}

} // namespace carddav
