#include "CardDavError.h"
#include "FuzzEntry.h"
#include "Multistatus.h"
#include "Url.h"

#include <cstdlib>
#include <string>

namespace {

constexpr const char* kCollection = "https://dav.example.org/ayse/contacts/";

void require(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

// The bytes as a server's answer to a listing or a sync-collection report: read as the address
// book reads them, every member's href must be a URL in its one form, and the properties the
// sync asks for must be readable whatever the answer holds.
int fuzzEntry(const std::uint8_t* data, std::size_t size)
{
    carddav::HttpResponse response;
    response.status = 207;
    response.body.assign(reinterpret_cast<const char*>(data), size);
    try {
        const carddav::Multistatus answer(response, kCollection);
        for (const carddav::DavMember& member : answer.members()) {
            require(carddav::Url::normalized(member.href) == member.href);
            member.property(carddav::kDav, "getetag");
            member.property(carddav::kDav, "displayname");
            member.property(carddav::kCardDav, "address-data");
            member.hrefsIn(carddav::kDav, "current-user-principal");
            member.isCollection();
            member.isAddressBook();
        }
        answer.about(kCollection);
        if (const auto token = answer.root().child(carddav::kDav, "sync-token"))
            token->text();
    } catch (const carddav::CardDavError&) {
    }
    return 0;
}
