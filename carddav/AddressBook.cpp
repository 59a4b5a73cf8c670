#include "AddressBook.h"

#include "CardDavError.h"
#include "Multistatus.h"
#include "MultistatusReader.h"
#include "Url.h"
#include "XmlDocument.h"

#include <set>
#include <stdexcept>

namespace carddav {
namespace {

constexpr const char* kXmlContentType = "Content-Type: application/xml; charset=utf-8";
constexpr const char* kVCardContentType = "Content-Type: text/vcard; charset=utf-8";
// The request bodies use the prefixes D and C, so each root element has to carry these
// declarations. Answers are matched by namespace instead, since a server may choose other
// prefixes.
constexpr const char* kNamespaces = R"(xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav")";
// A server that hands out sync-collection results in pieces gets this many rounds at most.
constexpr int kMaxSyncRounds = 10'000;

bool hasControlCharacters(std::string_view text)
{
    for (char c : text) {
        // Where char is signed, bytes of UTF-8 letters are negative and would pass as less than
        // 0x20. The cast turns such a byte into 128 or more.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

// An ETag as a precondition header wants it: quoted, unless the server made it weak.
std::string conditionTag(const std::string& etag, const std::string& url)
{
    // The tag becomes part of a header line, where a line break would start another header.
    // Without a tag there is no condition to send, so the write is refused rather than sent
    // unconditionally.
    if (etag.empty() || hasControlCharacters(etag))
        throw CardDavError(CardDavError::Kind::BadAnswer, url, 0,
                           "the ETag of " + url + " is empty or not a single line");
    // A tag that came without quotes, such as abc, is sent as "abc"; quoted and weak ones go out
    // unchanged.
    if (etag.front() == '"' || etag.rfind("W/", 0) == 0)
        return etag;
    return "\"" + etag + "\"";
}

// Tells an expired or unknown token from other refusals by the body, since the status alone does
// not settle it. A body that raises CardDavError when parsed, an HTML error page for instance,
// counts as another refusal.
bool reportsInvalidSyncToken(const HttpResponse& response, const std::string& url)
{
    try {
        const XmlDocument document(response.body, url);
        const XmlElement root = document.root();
        return root.is(kDav, "error") && root.child(kDav, "valid-sync-token");
    } catch (const CardDavError&) {
        return false;
    }
}

} // namespace

// The URL is brought into collection form once. hrefFor appends names directly to it and
// isCollection compares with it, so both depend on that form.
AddressBook::AddressBook(HttpClient& http, const std::string& collectionUrl)
    : m_http(http), m_url(Url::asCollection(collectionUrl))
{
}

std::string AddressBook::hrefFor(const std::string& resourceName) const
{
    // An empty name would yield the URL of the collection itself, and a PUT would then be aimed at
    // the whole address book.
    if (resourceName.empty())
        throw std::invalid_argument("a card needs a resource name");
    return Url::normalized(m_url + Url::encodedSegment(resourceName));
}

bool AddressBook::holds(const std::string& href) const
{
    if (!href.starts_with(m_url) || href.size() == m_url.size())
        return false;
    const std::string_view name = std::string_view(href).substr(m_url.size());
    return name.find_first_of("/?") == std::string_view::npos && name != "." && name != "..";
}

bool AddressBook::isUsableEtag(const std::string& etag)
{
    return !etag.empty() && !hasControlCharacters(etag);
}

// The password goes with every request, so a card's href must not lead to another server,
// whatever the server answered.
std::string AddressBook::hrefUrl(const std::string& href) const
{
    std::string url = Url::resolved(m_url, href);
    if (Url::origin(url) != Url::origin(m_url))
        throw CardDavError(CardDavError::Kind::BadAnswer, m_url, 0,
                           "the card " + Url::shown(url) + " is not on the server of " + m_url +
                               "; it is not asked for");
    return url;
}

// `href` is normalized already, as every href of an answer is: without a query, it names the
// collection when it is the collection's URL but for the slashes it ends in. (Normalizing every
// href of a listing again would take a tenth of a sync that finds nothing changed.)
bool AddressBook::isCollection(const std::string& href) const
{
    if (href.find('?') != std::string::npos)
        return Url::asCollection(href) == m_url;
    std::string_view path(href);
    while (path.ends_with('/'))
        path.remove_suffix(1);
    return std::string_view(m_url).substr(0, m_url.size() - 1) == path;
}

CollectionState AddressBook::state()
{
    const std::string body = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>") +
                             "<D:propfind " + kNamespaces +
                             "><D:prop><D:resourcetype/><D:supported-report-set/>"
                             "<D:sync-token/></D:prop></D:propfind>";
    const HttpResponse response =
        m_http.send({"PROPFIND", m_url, {"Depth: 0", kXmlContentType}, body, {}});
    const Multistatus answer(response, m_url);
    for (const DavMember& member : answer.members()) {
        if (!isCollection(member.href) || !member.prop)
            continue;
        if (!member.isAddressBook())
            throw CardDavError(CardDavError::Kind::BadAnswer, m_url, response.status,
                               m_url + " is not a CardDAV address book");
        CollectionState state;
        state.offersSyncCollection = member.offersReport(kDav, "sync-collection").value_or(false);
        state.syncToken = member.property(kDav, "sync-token");
        return state;
    }
    throw CardDavError(CardDavError::Kind::BadAnswer, m_url, response.status,
                       "the server's answer about " + m_url + " does not describe it");
}

std::vector<CardRef> AddressBook::list()
{
    std::vector<CardRef> cards;
    eachCard([&cards](CardRef&& card) { cards.push_back(std::move(card)); });
    return cards;
}

// The listing is read as it arrives, and each card handed over as soon as its response is.
void AddressBook::eachCard(const std::function<void(CardRef&&)>& take)
{
    const std::string body = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>") +
                             "<D:propfind " + kNamespaces +
                             "><D:prop><D:resourcetype/><D:getetag/></D:prop></D:propfind>";
    MultistatusReader answer(m_url);
    answer.handEachTo([&](ListedMember&& member) {
        if (!isCollection(member.href) && !member.collection && member.found)
            take({std::move(member.href), std::move(member.etag)});
    });
    const HttpResponse response =
        m_http.send({"PROPFIND", m_url, {"Depth: 1", kXmlContentType}, body, {}},
                    [&answer](std::string_view piece) { answer.take(piece); });
    answer.finish(response.status);
}

std::optional<Changes> AddressBook::changesSince(const std::string& syncToken)
{
    if (m_refusesSyncCollection)
        return std::nullopt;
    Changes all;
    std::string token = syncToken;
    for (int round = 0; round < kMaxSyncRounds; ++round) {
        bool truncated = false;
        std::optional<Changes> part = syncRound(token, truncated);
        if (!part)
            return std::nullopt;
        all.changed.insert(all.changed.end(), part->changed.begin(), part->changed.end());
        all.removed.insert(all.removed.end(), part->removed.begin(), part->removed.end());
        all.syncToken = part->syncToken;
        if (!truncated)
            return all;
        if (part->syncToken.empty() || part->syncToken == token)
            break;
        token = part->syncToken;
    }
    throw CardDavError(CardDavError::Kind::BadAnswer, m_url, 207,
                       "the server at " + m_url + " keeps answering with partial changes");
}

std::optional<Changes> AddressBook::syncRound(const std::string& syncToken, bool& truncated)
{
    const std::string body =
        std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + "<D:sync-collection " +
        kNamespaces + "><D:sync-token>" + XmlDocument::escaped(syncToken) +
        "</D:sync-token><D:sync-level>1</D:sync-level><D:prop><D:getetag/></D:prop>"
        "</D:sync-collection>";
    MultistatusReader answer(m_url);
    const HttpResponse response =
        m_http.send({"REPORT", m_url, {"Depth: 0", kXmlContentType}, body, {400, 403, 409, 412}},
                    [&answer](std::string_view piece) { answer.take(piece); });
    if (response.status / 100 != 2) {
        if (reportsInvalidSyncToken(response, m_url))
            return std::nullopt;
        throw CardDavError(CardDavError::Kind::Http, m_url, response.status,
                           "REPORT " + m_url + ": HTTP " + std::to_string(response.status) +
                               ", the server refused to list the changes");
    }
    answer.finish(response.status);
    Changes changes;
    for (const ListedMember& member : answer.members()) {
        if (isCollection(member.href)) {
            truncated = truncated || member.status == 507;
            continue;
        }
        if (member.status == 404)
            changes.removed.push_back(member.href);
        else if (member.found && !member.collection)
            changes.changed.push_back({member.href, member.etag});
    }
    changes.syncToken = answer.syncToken();
    return changes;
}

std::vector<Card> AddressBook::fetch(const std::vector<std::string>& hrefs)
{
    std::vector<std::vector<std::string>> batches;
    for (std::size_t start = 0; start < hrefs.size(); start += kFetchBatch) {
        std::vector<std::string> batch;
        for (std::size_t i = start; i < hrefs.size() && i < start + kFetchBatch; ++i)
            batch.push_back(hrefUrl(hrefs[i]));
        batches.push_back(std::move(batch));
    }
    std::vector<std::vector<Card>> answered(batches.size());
    std::vector<std::size_t> all(batches.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    fetchBatches(batches, all, answered);
    std::vector<Card> cards;
    for (std::vector<Card>& batch : answered)
        cards.insert(cards.end(), std::make_move_iterator(batch.begin()),
                     std::make_move_iterator(batch.end()));
    return cards;
}

// The multigets of the batches named, overlapping, each batch's cards into its place in
// `answered`, so that the cards come in the order asked for.
void AddressBook::fetchBatches(const std::vector<std::vector<std::string>>& batches,
                               const std::vector<std::size_t>& which,
                               std::vector<std::vector<Card>>& answered)
{
    std::vector<HttpRequest> requests;
    for (std::size_t index : which)
        requests.push_back(multigetRequest(batches[index]));
    std::vector<HttpOutcome> answers = m_http.sendAll(requests);
    std::vector<std::size_t> unsent;
    for (std::size_t i = 0; i < which.size(); ++i) {
        const std::vector<std::string>& batch = batches[which[i]];
        if (!answers[i].sent) {
            unsent.push_back(which[i]);
        } else if (answers[i].error && isTooLarge(answers[i].error)) {
            fetchSplitting(batch, answered[which[i]]);
        } else if (answers[i].error) {
            std::rethrow_exception(answers[i].error);
        } else {
            answered[which[i]] = cardsOf(answers[i].response, batch);
        }
    }
    if (!unsent.empty())
        fetchBatches(batches, unsent, answered);
}

bool AddressBook::isTooLarge(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CardDavError& failure) {
        return failure.kind() == CardDavError::Kind::TooLarge;
    } catch (...) {
        return false;
    }
}

void AddressBook::fetchSplitting(const std::vector<std::string>& urls, std::vector<Card>& cards)
{
    try {
        std::vector<Card> got = fetchBatch(urls);
        cards.insert(cards.end(), std::make_move_iterator(got.begin()),
                     std::make_move_iterator(got.end()));
    } catch (const CardDavError& error) {
        if (error.kind() != CardDavError::Kind::TooLarge)
            throw;
        if (urls.size() == 1) {
            cards.push_back({urls.front(), {}, {}, true});
            return;
        }
        const auto middle = urls.begin() + static_cast<long>(urls.size() / 2);
        fetchSplitting({urls.begin(), middle}, cards);
        fetchSplitting({middle, urls.end()}, cards);
    }
}

std::vector<Card> AddressBook::fetchBatch(const std::vector<std::string>& urls)
{
    return cardsOf(m_http.send(multigetRequest(urls)), urls);
}

HttpRequest AddressBook::multigetRequest(const std::vector<std::string>& urls) const
{
    std::string body = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>") +
                       "<C:addressbook-multiget " + kNamespaces +
                       "><D:prop><D:getetag/><C:address-data/></D:prop>";
    for (const std::string& url : urls)
        body += "<D:href>" + XmlDocument::escaped(Url::path(url)) + "</D:href>";
    body += "</C:addressbook-multiget>";
    return {"REPORT", m_url, {"Depth: 1", kXmlContentType}, body, {}};
}

std::vector<Card> AddressBook::cardsOf(const HttpResponse& response,
                                       const std::vector<std::string>& urls) const
{
    const Multistatus answer(response, m_url);
    std::set<std::string> unanswered(urls.begin(), urls.end());
    std::vector<Card> cards;
    for (const DavMember& member : answer.members()) {
        if (!member.prop || member.status == 404 || !unanswered.contains(member.href))
            continue;
        const auto data = member.prop->child(kCardDav, "address-data");
        if (!data)
            continue;
        unanswered.erase(member.href);
        // The text as it is: leading and trailing blank lines do not matter to a vCard, but
        // the lines between are kept as the server gave them.
        cards.push_back({member.href, member.property(kDav, "getetag"), data->text()});
    }
    return cards;
}

CardRef AddressBook::create(const std::string& resourceName, const std::string& vcard)
{
    return writtenOne({CardWrite::Kind::Create, resourceName, {}, vcard});
}

std::string AddressBook::update(const std::string& href, const std::string& etag,
                                const std::string& vcard)
{
    return writtenOne({CardWrite::Kind::Update, href, etag, vcard}).etag;
}

void AddressBook::remove(const std::string& href, const std::string& etag)
{
    writtenOne({CardWrite::Kind::Remove, href, etag, {}});
}

CardRef AddressBook::writtenOne(const CardWrite& write)
{
    CardWritten outcome = std::move(this->write({write}).front());
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return outcome.card;
}

std::vector<CardWritten> AddressBook::write(const std::vector<CardWrite>& writes)
{
    std::vector<HttpRequest> requests;
    requests.reserve(writes.size());
    for (const CardWrite& write : writes)
        requests.push_back(requestFor(write));
    std::vector<HttpOutcome> answers = m_http.sendAll(requests);
    std::vector<CardWritten> outcomes;
    outcomes.reserve(writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i)
        outcomes.push_back(written(writes[i], requests[i].url, answers[i]));
    return outcomes;
}

HttpRequest AddressBook::requestFor(const CardWrite& write) const
{
    switch (write.kind) {
    case CardWrite::Kind::Create:
        return {"PUT",
                hrefFor(write.href),
                {"If-None-Match: *", kVCardContentType},
                write.vcard,
                {412}};
    case CardWrite::Kind::Update: {
        const std::string url = hrefUrl(write.href);
        return {"PUT",
                url,
                {"If-Match: " + conditionTag(write.etag, url), kVCardContentType},
                write.vcard,
                {404, 412}};
    }
    case CardWrite::Kind::Remove: {
        const std::string url = hrefUrl(write.href);
        return {"DELETE", url, {"If-Match: " + conditionTag(write.etag, url)}, {}, {404, 412}};
    }
    }
    throw std::logic_error("a card write of no kind");
}

CardWritten AddressBook::written(const CardWrite& write, const std::string& url,
                                 HttpOutcome& answer)
{
    if (answer.error)
        return {{}, answer.error};
    try {
        return {cardAfter(write, url, answer.response), nullptr};
    } catch (const CardDavError&) {
        return {{}, std::current_exception()};
    }
}

CardRef AddressBook::cardAfter(const CardWrite& write, const std::string& url,
                               const HttpResponse& response)
{
    switch (write.kind) {
    case CardWrite::Kind::Create: {
        if (response.status == 412)
            throw CardDavError(CardDavError::Kind::AlreadyExists, url, 412,
                               "PUT " + url + ": HTTP 412, a card of that name is already there");
        std::string href = url;
        if (const std::string location = response.header("location"); !location.empty())
            href = hrefUrl(location);
        return {href, etagAfterWrite(href, response)};
    }
    case CardWrite::Kind::Update:
        if (response.status == 404 || response.status == 412)
            throw CardDavError(CardDavError::Kind::ChangedOnServer, url, response.status,
                               "PUT " + url + ": HTTP " + std::to_string(response.status) +
                                   ", the card was changed or removed on the server since it "
                                   "was read");
        return {url, etagAfterWrite(url, response)};
    case CardWrite::Kind::Remove:
        // If-Match fails on a card that is gone as well as on one that changed.
        if (response.status == 412 && !fetchEtag(url).empty())
            throw CardDavError(CardDavError::Kind::ChangedOnServer, url, 412,
                               "DELETE " + url +
                                   ": HTTP 412, the card was changed on the server since it was "
                                   "read");
        return {url, {}};
    }
    throw std::logic_error("a card write of no kind");
}

// A weak tag never satisfies If-Match, so it is of no use for the next write. In that case, as
// with a missing or malformed tag, the server is asked for the ETag at the cost of one more
// request.
std::string AddressBook::etagAfterWrite(const std::string& url, const HttpResponse& response)
{
    std::string etag = response.header("etag");
    if (etag.empty() || etag.rfind("W/", 0) == 0 || hasControlCharacters(etag))
        etag = fetchEtag(url);
    return etag;
}

// The card's ETag as the server lists it; empty when the card is not there.
std::string AddressBook::fetchEtag(const std::string& url)
{
    const std::string body = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>") +
                             "<D:propfind " + kNamespaces +
                             "><D:prop><D:getetag/></D:prop></D:propfind>";
    const HttpResponse response =
        m_http.send({"PROPFIND", url, {"Depth: 0", kXmlContentType}, body, {404}});
    if (response.status == 404)
        return {};
    const Multistatus answer(response, url);
    for (const DavMember& member : answer.members()) {
        if (member.href == url)
            return member.property(kDav, "getetag");
    }
    throw CardDavError(CardDavError::Kind::BadAnswer, url, response.status,
                       "the server's answer about " + url + " gives no ETag");
}

} // namespace carddav
