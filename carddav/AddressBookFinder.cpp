#include "AddressBookFinder.h"

#include "CardDavError.h"
#include "Multistatus.h"
#include "Url.h"

#include <algorithm>

namespace carddav {
namespace {

constexpr const char* kXmlContentType = "Content-Type: application/xml; charset=utf-8";

bool isRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string propfindBody(const std::string& properties)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>)"
           R"(<D:propfind xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><D:prop>)" +
           properties + "</D:prop></D:propfind>";
}

// The first href a property of the resource at `url` holds; empty when it holds none.
std::string hrefOf(const Multistatus& answer, const std::string& url, std::string_view ns,
                   std::string_view name)
{
    const DavMember* self = answer.about(url);
    if (!self)
        return {};
    const std::vector<std::string> hrefs = self->hrefsIn(ns, name);
    return hrefs.empty() ? std::string() : hrefs.front();
}

} // namespace

AddressBookFinder::AddressBookFinder(HttpClient& http, std::string serverUrl)
    : m_http(http), m_serverUrl(Url::normalized(serverUrl)), m_host(Url::host(m_serverUrl))
{
}

bool AddressBookFinder::namesServerOnly(const std::string& url)
{
    return Url::path(url) == "/";
}

std::vector<FoundAddressBook> AddressBookFinder::find()
{
    std::vector<FoundAddressBook> found;
    for (const std::string& home : homesOf(principal())) {
        for (FoundAddressBook& book : addressBooksIn(home)) {
            const bool known = std::any_of(found.begin(), found.end(), [&](const auto& other) {
                return other.url == book.url;
            });
            if (!known)
                found.push_back(std::move(book));
        }
    }
    return found;
}

// The service is where /.well-known/carddav leads; a server without one may serve it at the
// URL given.
std::string AddressBookFinder::principal()
{
    for (const std::string& context :
         {Url::resolved(m_serverUrl, "/.well-known/carddav"), m_serverUrl}) {
        std::string principal = principalAt(context);
        if (!principal.empty())
            return principal;
    }
    throw CardDavError(CardDavError::Kind::BadAnswer, Url::shown(m_serverUrl), 0,
                       "found no CardDAV service for the user at " + Url::shown(m_serverUrl) +
                           " (neither /.well-known/carddav nor the URL names the user's "
                           "principal); give the address book's URL");
}

std::string AddressBookFinder::principalAt(const std::string& contextUrl)
{
    std::string url = contextUrl;
    const HttpResponse answer =
        propfind(url, "0", "<D:current-user-principal/>", {400, 403, 404, 405, 501});
    if (answer.status / 100 != 2)
        return {};
    const std::string principal =
        hrefOf(Multistatus(answer, url), url, kDav, "current-user-principal");
    return principal.empty() ? principal : checkedTarget(url, principal);
}

std::vector<std::string> AddressBookFinder::homesOf(const std::string& principalUrl)
{
    std::string url = principalUrl;
    const HttpResponse answer = propfind(url, "0", "<C:addressbook-home-set/>");
    const Multistatus status(answer, url);
    std::vector<std::string> homes;
    if (const DavMember* self = status.about(url)) {
        for (const std::string& href : self->hrefsIn(kCardDav, "addressbook-home-set"))
            homes.push_back(checkedTarget(url, href));
    }
    if (homes.empty())
        throw CardDavError(CardDavError::Kind::BadAnswer, Url::shown(url), answer.status,
                           "the server names no address book home for the user's principal " +
                               Url::shown(url) + "; give the address book's URL");
    return homes;
}

std::vector<FoundAddressBook> AddressBookFinder::addressBooksIn(const std::string& homeUrl)
{
    std::string url = Url::asCollection(homeUrl);
    const HttpResponse answer = propfind(url, "1", "<D:resourcetype/><D:displayname/>");
    std::vector<FoundAddressBook> books = ResourceProbe::addressBooksIn(Multistatus(answer, url));
    for (FoundAddressBook& book : books)
        book.url = checkedTarget(url, book.url);
    return books;
}

// PROPFIND, following redirects; `url` ends as the URL that answered.
HttpResponse AddressBookFinder::propfind(std::string& url, const char* depth,
                                         const std::string& properties, std::vector<long> allowed)
{
    std::vector<long> expected = allowed;
    expected.insert(expected.end(), {301, 302, 303, 307, 308});
    url = checkedTarget(m_serverUrl, url);
    for (int redirects = 0;; ++redirects) {
        HttpResponse answer = m_http.send({"PROPFIND",
                                           url,
                                           {std::string("Depth: ") + depth, kXmlContentType},
                                           propfindBody(properties),
                                           expected});
        if (!isRedirect(answer.status))
            return answer;
        const std::string location = answer.header("location");
        if (location.empty() || redirects == kMaxRedirects)
            throw CardDavError(CardDavError::Kind::BadAnswer, Url::shown(url), answer.status,
                               "PROPFIND " + Url::shown(url) + ": HTTP " +
                                   std::to_string(answer.status) +
                                   (location.empty() ? ", a redirect that names no target"
                                                     : ", more than five redirects in a row"));
        url = checkedTarget(url, location);
    }
}

// `href` resolved against `from`, if the search may go on there: https or this machine, no user
// name, the host the user named.
std::string AddressBookFinder::checkedTarget(const std::string& from, const std::string& href) const
{
    const std::string to = Url::resolved(from, href);
    const std::string shown = Url::shown(to);
    const bool namesUser =
        Url::hasUserInfo(href) || (href.starts_with("//") && Url::hasUserInfo("https:" + href));
    if (namesUser)
        throw CardDavError(CardDavError::Kind::OtherServer, shown, 0,
                           Url::shown(from) + " leads to a URL that names a user or password; it "
                                              "is not followed");
    const std::string scheme = Url::scheme(to);
    if (scheme != "https" && !(scheme == "http" && Url::isLoopback(to)))
        throw CardDavError(CardDavError::Kind::OtherServer, shown, 0,
                           Url::shown(from) + " leads to " + shown +
                               ", which is not https; it is not followed, since the password "
                               "would cross the network unencrypted");
    if (Url::host(to) != m_host)
        throw CardDavError(CardDavError::Kind::OtherServer, shown, 0,
                           Url::shown(from) + " leads to " + shown + ", on another server than " +
                               m_host +
                               "; the password goes only to the server named, so it "
                               "is not followed. To sync with that server, put url = " +
                               shown + " in the settings or give it with --url");
    return to;
}

} // namespace carddav
