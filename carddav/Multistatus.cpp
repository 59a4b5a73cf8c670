#include "Multistatus.h"

#include "CardDavError.h"
#include "Url.h"

namespace carddav {
namespace {

DavMember memberOf(const XmlElement& response, const std::string& href)
{
    DavMember member;
    member.href = href;
    if (const auto status = response.child(kDav, "status"))
        member.status = Multistatus::statusOf(status->text());
    for (const XmlElement& propstat : response.children(kDav, "propstat")) {
        const auto status = propstat.child(kDav, "status");
        const auto prop = propstat.child(kDav, "prop");
        if (status && prop && Multistatus::statusOf(status->text()) / 100 == 2)
            member.prop = prop;
    }
    return member;
}

bool hasResourceType(const DavMember& member, std::string_view ns, std::string_view name)
{
    if (!member.prop)
        return false;
    const auto type = member.prop->child(kDav, "resourcetype");
    return type && type->child(ns, name);
}

} // namespace

std::string DavMember::property(std::string_view ns, std::string_view name) const
{
    if (!prop)
        return {};
    const auto value = prop->child(ns, name);
    return value ? value->text() : std::string();
}

std::vector<std::string> DavMember::hrefsIn(std::string_view ns, std::string_view name) const
{
    std::vector<std::string> hrefs;
    if (!prop)
        return hrefs;
    if (const auto value = prop->child(ns, name)) {
        for (const XmlElement& href : value->children(kDav, "href"))
            hrefs.push_back(href.text());
    }
    return hrefs;
}

bool DavMember::isCollection() const
{
    return hasResourceType(*this, kDav, "collection");
}

bool DavMember::isAddressBook() const
{
    return hasResourceType(*this, kCardDav, "addressbook");
}

std::optional<bool> DavMember::offersReport(std::string_view ns, std::string_view report) const
{
    const auto set = prop ? prop->child(kDav, "supported-report-set") : std::nullopt;
    if (!set)
        return std::nullopt;
    // Xandikos leaves out the <report> element around the report's name.
    for (const XmlElement& supported : set->children(kDav, "supported-report")) {
        const auto element = supported.child(kDav, "report");
        if ((element && element->child(ns, report)) || supported.child(ns, report))
            return true;
    }
    return false;
}

long Multistatus::statusOf(const std::string& statusLine)
{
    // "HTTP/1.1 404 Not Found"
    const std::size_t space = statusLine.find(' ');
    if (space == std::string::npos)
        return 0;
    try {
        return std::stol(statusLine.substr(space + 1, 3));
    } catch (const std::exception&) {
        return 0;
    }
}

Multistatus::Multistatus(const HttpResponse& response, const std::string& url)
    : m_document(response.body, url)
{
    const XmlElement root = m_document.root();
    if (!root.is(kDav, "multistatus"))
        throw CardDavError(CardDavError::Kind::BadAnswer, url, response.status,
                           "the answer from " + url + " is no WebDAV multistatus");
    for (const XmlElement& member : root.children(kDav, "response")) {
        if (const std::optional<XmlElement> href = member.child(kDav, "href"))
            m_members.push_back(memberOf(member, Url::resolved(url, href->text())));
    }
}

const DavMember* Multistatus::about(const std::string& url) const
{
    const std::string collection = Url::asCollection(url);
    for (const DavMember& member : m_members) {
        if (Url::asCollection(member.href) == collection)
            return &member;
    }
    return nullptr;
}

} // namespace carddav
