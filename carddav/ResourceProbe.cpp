#include "ResourceProbe.h"

#include "CardDavError.h"
#include "Multistatus.h"
#include "Url.h"

namespace carddav {
namespace {

constexpr const char* kTypeQuery =
    R"(<?xml version="1.0" encoding="utf-8"?><D:propfind xmlns:D="DAV:">)"
    "<D:prop><D:resourcetype/><D:displayname/><D:supported-report-set/></D:prop></D:propfind>";
constexpr const char* kXmlContentType = "Content-Type: application/xml; charset=utf-8";

std::string refusal(const std::string& url, const Resource& resource)
{
    const std::string shown = Url::shown(url);
    switch (resource.kind) {
    case ResourceKind::AddressBook:
        break;
    case ResourceKind::AddressBookHome:
        return shown + " is not an address book but the home of the address books " +
               ResourceProbe::named(resource.addressBooks) +
               "; give the one to sync with as the URL";
    case ResourceKind::Collection:
        return shown + " is a collection that is not an address book; nothing is written there";
    case ResourceKind::File:
        return shown + " is a file, not an address book; nothing is written there";
    case ResourceKind::Nothing:
        return "there is nothing at " + shown + " (HTTP 404), no address book to sync with";
    }
    return {};
}

} // namespace

Resource ResourceProbe::describe(const std::string& url)
{
    const std::string collection = Url::asCollection(url);
    const HttpResponse answer =
        m_http.send({"PROPFIND", collection, {"Depth: 0", kXmlContentType}, kTypeQuery, {404}});
    if (answer.status == 404)
        return {ResourceKind::Nothing, {}};
    const Multistatus status(answer, collection);
    const DavMember* self = status.about(collection);
    if (!self || !self->prop)
        throw CardDavError(CardDavError::Kind::BadAnswer, collection, answer.status,
                           "the server's answer about " + collection + " does not describe it");
    if (self->isAddressBook())
        return {ResourceKind::AddressBook,
                {},
                self->offersReport(kDav, "sync-collection") == std::optional<bool>(false)};
    if (!self->isCollection())
        return {ResourceKind::File, {}};
    const HttpResponse members =
        m_http.send({"PROPFIND", collection, {"Depth: 1", kXmlContentType}, kTypeQuery, {}});
    Resource resource{ResourceKind::Collection, addressBooksIn(Multistatus(members, collection))};
    if (!resource.addressBooks.empty())
        resource.kind = ResourceKind::AddressBookHome;
    return resource;
}

Resource ResourceProbe::requireAddressBook(const std::string& url)
{
    Resource resource = describe(url);
    if (resource.kind != ResourceKind::AddressBook)
        throw CardDavError(CardDavError::Kind::NotAddressBook, Url::shown(url), 0,
                           refusal(url, resource));
    return resource;
}

std::vector<FoundAddressBook> ResourceProbe::addressBooksIn(const Multistatus& listing)
{
    std::vector<FoundAddressBook> books;
    for (const DavMember& member : listing.members()) {
        if (member.isAddressBook())
            books.push_back({Url::asCollection(member.href), member.property(kDav, "displayname")});
    }
    return books;
}

std::string ResourceProbe::named(const std::vector<FoundAddressBook>& books)
{
    std::string text;
    for (const FoundAddressBook& book : books) {
        if (!text.empty())
            text += "; ";
        if (!book.displayName.empty())
            text += "\"" + book.displayName + "\" ";
        text += book.url;
    }
    return text;
}

} // namespace carddav
