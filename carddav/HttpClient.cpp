#include "HttpClient.h"

#include "CardDavError.h"
#include "Url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace carddav {
namespace {

constexpr std::size_t kShownBodyChars = 200;

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl could not be initialised");
    });
}

struct Receiver {
    HttpResponse* response;
    std::size_t maxBytes;
    bool tooLarge = false;
};

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* receiver = static_cast<Receiver*>(user);
    const std::size_t bytes = size * count;
    if (receiver->response->body.size() + bytes > receiver->maxBytes) {
        receiver->tooLarge = true;
        return 0;
    }
    receiver->response->body.append(data, bytes);
    return bytes;
}

std::string trimmedText(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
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
        std::string name = trimmedText(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        receiver->response->headers[name] = trimmedText(line.substr(colon + 1));
    }
    return bytes;
}

struct HeaderListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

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
    return ": \"" + trimmedText(excerpt) + "\"";
}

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

std::string HttpResponse::header(const std::string& lowerCaseName) const
{
    const auto found = headers.find(lowerCaseName);
    return found == headers.end() ? std::string() : found->second;
}

HttpClient::HttpClient(Credentials credentials, Options options)
    : m_credentials(std::move(credentials)), m_options(std::move(options))
{
    initCurlOnce();
}

HttpClient::~HttpClient()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

void* HttpClient::curlHandle()
{
    if (!m_curl) {
        m_curl = curl_easy_init();
        if (!m_curl)
            throw std::bad_alloc();
    }
    return m_curl;
}

HttpResponse HttpClient::send(const HttpRequest& request)
{
    CURL* curl = static_cast<CURL*>(curlHandle());
    curl_easy_reset(curl);

    HttpResponse response;
    Receiver receiver{&response, m_options.maxAnswerBytes};
    // Without "Expect:" libcurl would wait for "100 Continue" before sending a large body.
    std::unique_ptr<curl_slist, HeaderListFree> headers(headerList(request.headers));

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
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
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
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &receiver);
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode result = curl_easy_perform(curl);
    // The handle is kept for its connection; it must not keep pointers into this frame.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "");

    const std::string shownUrl = Url::shown(request.url);
    if (receiver.tooLarge)
        throw CardDavError(CardDavError::Kind::TooLarge, shownUrl, 0,
                           request.method + " " + shownUrl + ": the answer is larger than the " +
                               std::to_string(m_options.maxAnswerBytes >> 20) +
                               " MiB a client takes");
    if (result != CURLE_OK) {
        const std::string detail = errorText[0] ? errorText : curl_easy_strerror(result);
        throw CardDavError(CardDavError::Kind::Network, shownUrl, 0,
                           request.method + " " + shownUrl + ": no answer from the server (" +
                               detail + ")");
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    const bool allowed = (response.status >= 200 && response.status < 300) ||
                         std::find(request.allowed.begin(), request.allowed.end(),
                                   response.status) != request.allowed.end();
    if (!allowed)
        failOnStatus(request, response);
    return response;
}

void HttpClient::failOnStatus(const HttpRequest& request, const HttpResponse& response) const
{
    const std::string shownUrl = Url::shown(request.url);
    std::string message = request.method + " " + shownUrl + ": HTTP " +
                          std::to_string(response.status) + ", " + reasonFor(response.status) +
                          bodyExcerpt(response);
    if (response.status >= 300 && response.status < 400 && !response.header("location").empty())
        message += " (to " + Url::shown(response.header("location")) + ")";
    throw CardDavError(CardDavError::Kind::Http, shownUrl, response.status, message);
}

} // namespace carddav
