#include "HttpClient.h"

#include "AsciiText.h"
#include "CardDavError.h"
#include "Url.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>

namespace carddav {
namespace {

constexpr std::size_t kShownBodyChars = 200;

using Clock = std::chrono::steady_clock;

// Answers of a server too busy to take the request now; it is sent again later.
bool isBusy(long status)
{
    return status == 503 || status == 429;
}

// How long to wait for the transfers in flight: no longer than until the next request may start.
// How long to wait for the sockets: until a busy server's wait is over, else until something
// happens (libcurl's own timers cut the wait short where a transfer needs them).
int pollMilliseconds(Clock::time_point resumeAt)
{
    constexpr int kIdleMilliseconds = 1000;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(resumeAt - Clock::now()).count();
    if (left <= 0)
        return kIdleMilliseconds;
    return static_cast<int>(std::min<long long>(left, kIdleMilliseconds));
}

// An exception leaves the once_flag unset, so after a failed initialisation the next client tries
// again.
void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl could not be initialised");
    });
}

// Where a transfer's answer goes: its headers and status into the response, its body into the
// request's sink while the status is 2xx, else into the response.
struct Receiver {
    HttpResponse* response;
    std::size_t maxBytes;
    const HttpClient::BodySink* sink = nullptr;
    CURL* curl = nullptr;
    std::size_t received = 0;
    bool tooLarge = false;
    std::exception_ptr sinkError = nullptr;
};

bool isSuccess(long status)
{
    return status >= 200 && status < 300;
}

bool streamsBody(const Receiver& receiver)
{
    if (!receiver.sink)
        return false;
    long status = 0;
    curl_easy_getinfo(receiver.curl, CURLINFO_RESPONSE_CODE, &status);
    return isSuccess(status);
}

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* receiver = static_cast<Receiver*>(user);
    const std::size_t bytes = size * count;
    if (receiver->received + bytes > receiver->maxBytes) {
        receiver->tooLarge = true;
        return 0;
    }
    receiver->received += bytes;
    if (!streamsBody(*receiver)) {
        receiver->response->body.append(data, bytes);
        return bytes;
    }
    try {
        (*receiver->sink)(std::string_view(data, bytes));
    } catch (...) {
        receiver->sinkError = std::current_exception();
        return 0;
    }
    return bytes;
}

std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* receiver = static_cast<Receiver*>(user);
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        receiver->response->headers.clear(); // a new answer after "100 Continue"
        return bytes;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name(engine::trimmed(line.substr(0, colon)));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        receiver->response->headers[name] = engine::trimmed(line.substr(colon + 1));
    }
    return bytes;
}

struct HeaderListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Particular statuses come before the ranges: 507 has its own text, 502 gets the general one for
// 500 and above, and 418 matches nothing.
std::string reasonFor(long status)
{
    switch (status) {
    case 400:
        return "the server did not understand the request";
    case 401:
        return "the server refused the user name or password";
    case 403:
        return "the server does not allow this to the user";
    case 404:
        return "there is nothing at this address";
    case 405:
        return "the server does not allow this request here (is it an address book?)";
    case 409:
        return "the server reports a conflict";
    case 412:
        return "the resource changed on the server";
    case 413:
        return "the server finds the request too large";
    case 415:
        return "the server does not take this kind of content";
    case 423:
        return "the resource is locked";
    case 507:
        return "the server has no room left";
    default:
        break;
    }
    if (status >= 300 && status < 400)
        return "the server answered with a redirection, which is not followed";
    if (status >= 500)
        return "the server failed";
    return "unexpected answer";
}

// A short, printable piece of the server's own explanation, if it sent one in plain text.
std::string bodyExcerpt(const HttpResponse& response)
{
    const std::string type = response.header("content-type");
    if (type.rfind("text/plain", 0) != 0 || response.body.empty())
        return {};
    std::string excerpt;
    for (char c : response.body.substr(0, kShownBodyChars)) {
        const auto u = static_cast<unsigned char>(c);
        excerpt += (u < 0x20 || u == 0x7F) ? ' ' : c;
    }
    return ": \"" + std::string(engine::trimmed(excerpt)) + "\"";
}

// The caller owns the result and must free it. curl_slist_append returns null on failure and
// leaves the old list intact; without the separate variable that list would leak.
curl_slist* headerList(const std::vector<std::string>& lines)
{
    curl_slist* list = nullptr;
    for (const std::string& line : lines) {
        curl_slist* longer = curl_slist_append(list, line.c_str());
        if (!longer) {
            curl_slist_free_all(list);
            throw std::bad_alloc();
        }
        list = longer;
    }
    curl_slist* withExpect = curl_slist_append(list, "Expect:");
    if (!withExpect) {
        curl_slist_free_all(list);
        throw std::bad_alloc();
    }
    return withExpect;
}

} // namespace

// Finds only names given in lower case, since receiveHeader stores them that way.
std::string HttpResponse::header(const std::string& lowerCaseName) const
{
    const auto found = headers.find(lowerCaseName);
    return found == headers.end() ? std::string() : found->second;
}

HttpClient::HttpClient(Credentials credentials, Options options)
    : m_credentials(std::move(credentials)), m_options(std::move(options)),
      m_inFlightLimit(std::max<std::size_t>(1, m_options.maxInFlight))
{
    initCurlOnce();
    m_multi = curl_multi_init();
    if (!m_multi)
        throw std::bad_alloc();
    curl_multi_setopt(static_cast<CURLM*>(m_multi), CURLMOPT_MAX_HOST_CONNECTIONS,
                      static_cast<long>(m_inFlightLimit));
}

HttpClient::~HttpClient()
{
    for (void* curl : m_idle)
        curl_easy_cleanup(static_cast<CURL*>(curl));
    curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

struct HttpClient::Transfer {
    const HttpRequest* request = nullptr;
    const BodySink* sink = nullptr;
    std::size_t index = 0;
    CURL* curl = nullptr;
    HttpResponse response;
    Receiver receiver{&response, 0, nullptr, nullptr, 0, false, nullptr};
    std::unique_ptr<curl_slist, HeaderListFree> headers;
    char errorText[CURL_ERROR_SIZE] = {};
    int retries = 0;
};

void* HttpClient::easyHandle()
{
    if (!m_idle.empty()) {
        void* curl = m_idle.back();
        m_idle.pop_back();
        curl_easy_reset(static_cast<CURL*>(curl));
        return curl;
    }
    CURL* curl = curl_easy_init();
    if (!curl)
        throw std::bad_alloc();
    return curl;
}

HttpResponse HttpClient::send(const HttpRequest& request)
{
    return std::move(sendOne(request, nullptr).response);
}

HttpResponse HttpClient::send(const HttpRequest& request, const BodySink& sink)
{
    return std::move(sendOne(request, &sink).response);
}

HttpOutcome HttpClient::sendOne(const HttpRequest& request, const BodySink* sink)
{
    HttpOutcome outcome = std::move(transferAll({request}, sink).front());
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return outcome;
}

// The state of one sendAll: which requests wait (in their order), how many are in flight, until
// when a busy server asked to be left alone, and the first failure, after which none is started.
struct HttpClient::Batch {
    std::vector<HttpOutcome> outcomes;
    std::vector<std::unique_ptr<Transfer>> transfers;
    std::set<std::size_t> waiting;
    std::size_t running = 0;
    Clock::time_point resumeAt{};
    std::exception_ptr failure;

    bool hasWork() const { return running > 0 || (!failure && !waiting.empty()); }
};

std::vector<HttpOutcome> HttpClient::sendAll(const std::vector<HttpRequest>& requests)
{
    return transferAll(requests, nullptr);
}

std::vector<HttpOutcome> HttpClient::transferAll(const std::vector<HttpRequest>& requests,
                                                 const BodySink* firstSink)
{
    Batch batch;
    batch.outcomes.resize(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        batch.transfers.push_back(std::make_unique<Transfer>());
        batch.transfers.back()->request = &requests[i];
        batch.transfers.back()->index = i;
        batch.transfers.back()->sink = i == 0 ? firstSink : nullptr;
        batch.waiting.insert(i);
    }
    auto* multi = static_cast<CURLM*>(m_multi);
    try {
        while (batch.hasWork()) {
            startWaiting(batch);
            int active = 0;
            curl_multi_perform(multi, &active);
            const std::size_t running = batch.running;
            takeFinished(batch);
            // A transfer done leaves its place to the next one at once, not after the wait.
            if (batch.hasWork() && batch.running == running)
                curl_multi_poll(multi, nullptr, 0, pollMilliseconds(batch.resumeAt), nullptr);
        }
    } catch (...) {
        abandon(batch);
        throw;
    }
    // Whichever of them a caller looks at first, it learns why the batch stopped.
    for (std::size_t index : batch.waiting) {
        batch.outcomes[index].error = batch.failure;
        batch.outcomes[index].sent = false;
    }
    return std::move(batch.outcomes);
}

void HttpClient::startWaiting(Batch& batch)
{
    while (!batch.failure && !batch.waiting.empty() && batch.running < m_inFlightLimit &&
           Clock::now() >= batch.resumeAt) {
        Transfer& transfer = *batch.transfers[*batch.waiting.begin()];
        transfer.curl = static_cast<CURL*>(easyHandle());
        batch.waiting.erase(batch.waiting.begin());
        ++batch.running;
        configure(transfer);
        curl_multi_add_handle(static_cast<CURLM*>(m_multi), transfer.curl);
    }
}

void HttpClient::takeFinished(Batch& batch)
{
    auto* multi = static_cast<CURLM*>(m_multi);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        const CURLcode result = message->data.result;
        curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &transfer->response.status);
        release(*transfer);
        --batch.running;
        if (result == CURLE_OK && !transfer->receiver.tooLarge &&
            isBusy(transfer->response.status) && transfer->retries < m_options.maxRetries) {
            waitForBusyServer(batch, *transfer);
            continue;
        }
        takeCalmAnswer();
        HttpOutcome& outcome = batch.outcomes[transfer->index];
        outcome.error = outcomeError(*transfer, result);
        outcome.response = std::move(transfer->response);
        if (outcome.error && !batch.failure)
            batch.failure = outcome.error;
    }
}

// The request goes back among those waiting, and no request starts before the wait is over.
void HttpClient::waitForBusyServer(Batch& batch, Transfer& transfer)
{
    const auto wait = std::chrono::milliseconds(retryWaitMilliseconds(transfer));
    ++transfer.retries;
    m_inFlightLimit = std::max<std::size_t>(1, m_inFlightLimit / 2);
    m_calmAnswers = 0;
    batch.resumeAt = std::max(batch.resumeAt, Clock::now() + wait);
    batch.waiting.insert(transfer.index);
}

// Out of the multi handle and idle; an idle handle keeps no pointers into the transfer and no
// copy of the password.
void HttpClient::release(Transfer& transfer)
{
    curl_multi_remove_handle(static_cast<CURLM*>(m_multi), transfer.curl);
    curl_easy_reset(transfer.curl);
    m_idle.push_back(transfer.curl);
    transfer.curl = nullptr;
}

// After an error of our own mid-batch: no handle may stay in flight with a transfer that is gone.
void HttpClient::abandon(Batch& batch) noexcept
{
    for (const std::unique_ptr<Transfer>& transfer : batch.transfers) {
        if (!transfer->curl)
            continue;
        curl_multi_remove_handle(static_cast<CURLM*>(m_multi), transfer->curl);
        curl_easy_cleanup(transfer->curl);
        transfer->curl = nullptr;
    }
}

// Each run of answers without a busy one gives back one of the requests in flight it took.
void HttpClient::takeCalmAnswer()
{
    if (m_inFlightLimit >= m_options.maxInFlight || ++m_calmAnswers < kCalmAnswersToRaise)
        return;
    ++m_inFlightLimit;
    m_calmAnswers = 0;
}

void HttpClient::configure(Transfer& transfer)
{
    CURL* curl = transfer.curl;
    const HttpRequest& request = *transfer.request;
    transfer.response = HttpResponse{};
    transfer.receiver = Receiver{
        &transfer.response, m_options.maxAnswerBytes, transfer.sink, curl, 0, false, nullptr};
    transfer.errorText[0] = '\0';
    // Without "Expect:" libcurl would wait for "100 Continue" before sending a large body.
    transfer.headers.reset(headerList(request.headers));

    curl_easy_setopt(curl, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (!request.body.empty() || request.method == "PUT" || request.method == "PROPFIND" ||
        request.method == "REPORT") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, transfer.headers.get());
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_USERNAME, m_credentials.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, m_credentials.password.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_options.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_options.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, m_options.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, m_options.minimumBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, m_options.stallTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, m_options.totalTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Pelinta");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer.receiver);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer.receiver);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.errorText);
}

std::exception_ptr HttpClient::outcomeError(const Transfer& transfer, int result) const
{
    const HttpRequest& request = *transfer.request;
    if (transfer.receiver.sinkError)
        return transfer.receiver.sinkError;
    const std::string shownUrl = Url::shown(request.url);
    if (transfer.receiver.tooLarge)
        return std::make_exception_ptr(CardDavError(
            CardDavError::Kind::TooLarge, shownUrl, 0,
            request.method + " " + shownUrl + ": the answer is larger than the " +
                std::to_string(m_options.maxAnswerBytes >> 20) + " MiB a client takes"));
    if (result != CURLE_OK) {
        const std::string detail = transfer.errorText[0]
                                       ? transfer.errorText
                                       : curl_easy_strerror(static_cast<CURLcode>(result));
        return std::make_exception_ptr(CardDavError(
            CardDavError::Kind::Network, shownUrl, 0,
            request.method + " " + shownUrl + ": no answer from the server (" + detail + ")"));
    }
    const HttpResponse& response = transfer.response;
    const bool allowed =
        isSuccess(response.status) || std::find(request.allowed.begin(), request.allowed.end(),
                                                response.status) != request.allowed.end();
    if (allowed)
        return nullptr;
    return std::make_exception_ptr(statusError(request, response));
}

// What the server asks for in Retry-After (seconds, or a date), else a wait that doubles with
// each retry; never longer than the options allow.
long HttpClient::retryWaitMilliseconds(const Transfer& transfer) const
{
    const long longest = m_options.maxRetryWaitSeconds * 1000;
    const std::string asked = transfer.response.header("retry-after");
    if (!asked.empty() &&
        std::all_of(asked.begin(), asked.end(), [](unsigned char c) { return std::isdigit(c); }))
        return asked.size() > 6 ? longest : std::min(longest, std::stol(asked) * 1000);
    if (!asked.empty()) {
        const std::time_t at = curl_getdate(asked.c_str(), nullptr);
        if (at != -1)
            return std::clamp<long>((at - std::time(nullptr)) * 1000, 0, longest);
    }
    return std::min(longest, m_options.retryWaitMilliseconds << std::min(transfer.retries, 20));
}

CardDavError HttpClient::statusError(const HttpRequest& request, const HttpResponse& response)
{
    const std::string shownUrl = Url::shown(request.url);
    std::string message = request.method + " " + shownUrl + ": HTTP " +
                          std::to_string(response.status) + ", " + reasonFor(response.status) +
                          bodyExcerpt(response);
    if (response.status >= 300 && response.status < 400 && !response.header("location").empty())
        message += " (to " + Url::shown(response.header("location")) + ")";
    return CardDavError(CardDavError::Kind::Http, shownUrl, response.status, message);
}

} // namespace carddav
