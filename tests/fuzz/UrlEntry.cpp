#include "CardDavError.h"
#include "FuzzEntry.h"
#include "Url.h"

#include <cstdlib>
#include <string>

namespace {

using carddav::Url;

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// What the sync relies on of a URL in its one form: it is a fixed point, it names no user or
// password, and its origin and loopback answer are those of the URL it came from.
void checkNormalForm(const std::string& url)
{
    std::string normal;
    try {
        normal = Url::normalized(url);
    } catch (const carddav::CardDavError&) {
        return;
    }
    require(Url::normalized(normal) == normal);
    require(!Url::hasUserInfo(normal));
    require(Url::isLoopback(normal) == Url::isLoopback(url));
    require(Url::origin(normal) == Url::origin(url));
    require(Url::shown(url) == normal);
}

} // namespace

// The first line is the collection's URL, the rest an href a server sent for one of its cards:
// each alone and the href resolved against the URL must keep to the normal form's rules, and a
// card the collection is said to hold resolves to the same name again.
int fuzzEntry(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = text.find('\n');
    const std::string base = text.substr(0, newline);
    const std::string href = newline == std::string::npos ? "" : text.substr(newline + 1);
    checkNormalForm(base);
    checkNormalForm(href);
    try {
        const std::string resolved = Url::resolved(base, href);
        checkNormalForm(resolved);
        require(Url::resolved(base, resolved) == resolved);
        Url::path(base);
    } catch (const carddav::CardDavError&) {
    }
    Url::encodedSegment(href);
    return 0;
}
