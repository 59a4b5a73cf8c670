#pragma once

// HTTP requests to one address book server, through libcurl. TLS certificates and host names
// are always checked; there is no switch to turn that off. The user name and password go with
// every request as Basic authentication and never into a message.
//
// Requests go through one libcurl multi handle, whose connections are kept alive between
// requests. sendAll() keeps up to Options::maxInFlight of them in flight at once; a server that
// answers 503 or 429 gets fewer, and the request is sent again after the wait the server asks
// for (Retry-After, up to Options::maxRetryWaitSeconds) or a growing one.
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace carddav {

class CardDavError;

struct Credentials {
    std::string user;
    std::string password;
};

struct HttpRequest {
    std::string method; // "GET", "PUT", "PROPFIND" ...
    std::string url;
    std::vector<std::string> headers; // "Depth: 1"
    std::string body;
    // Statuses besides 2xx that the caller handles itself; any other throws CardDavError.
    std::vector<long> allowed;
};

struct HttpResponse {
    long status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    // The header's value, empty when the answer has none.
    std::string header(const std::string& lowerCaseName) const;
};

// What became of one request of HttpClient::sendAll: its answer, or the error send() would have
// thrown.
struct HttpOutcome {
    HttpResponse response;
    std::exception_ptr error;
    bool sent = true; // false: not started, since another failed (whose error it has)
};

class HttpClient {
public:
    // Takes the pieces of an answer's body as they arrive.
    using BodySink = std::function<void(std::string_view piece)>;

    struct Options {
        long connectTimeoutSeconds = 20;
        // A transfer slower than minimumBytesPerSecond for stallTimeoutSeconds is given up: a
        // server that trickles its answer holds a sync no longer than that, while a slow line
        // still carries a photo of many megabytes within the total time.
        long minimumBytesPerSecond = 1024;
        // The largest answer taken, as it decodes (gzip undone). With the XML parser's own
        // bound on elements it keeps a sync's memory well under a gigabyte whatever a server
        // sends; a card up to AddressBook::kMaxCardBytes comes in an answer of its own.
        std::size_t maxAnswerBytes = std::size_t{128} << 20;
        long stallTimeoutSeconds = 30;
        long totalTimeoutSeconds = 600;
        // Certificates of the authorities to trust instead of the system's; empty for those.
        std::string caFile;
        // Requests in flight at once, at most; a busy server's 503 or 429 halves the number for
        // the requests after it, and each answer taken without one raises it again by one.
        std::size_t maxInFlight = 4;
        // How often a request answered 503 or 429 is sent again before the answer stands.
        int maxRetries = 6;
        // The wait before sending it again when the server names none: this, doubled for each
        // retry of the request. A longer wait asked for in Retry-After is cut to the maximum.
        long retryWaitMilliseconds = 500;
        long maxRetryWaitSeconds = 30;
    };

    explicit HttpClient(Credentials credentials) : HttpClient(std::move(credentials), Options{}) {}
    HttpClient(Credentials credentials, Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Throws CardDavError when there is no answer, and for a status that is neither 2xx nor in
    // request.allowed.
    HttpResponse send(const HttpRequest& request);
    // As send(), but the body of a 2xx answer goes to `sink` piece by piece as it arrives, and
    // the response's body stays empty; that of any other status is collected as without a sink.
    // Only the answer that stands reaches the sink: a busy server's 503 or 429, sent again, never
    // does. A sink that throws ends the transfer, and this throws its exception.
    HttpResponse send(const HttpRequest& request, const BodySink& sink);
    // The requests, overlapping, started in their order; an outcome for each, in the same order.
    // After a request that fails, no further one is started: those get its error.
    std::vector<HttpOutcome> sendAll(const std::vector<HttpRequest>& requests);

private:
    struct Transfer;
    struct Batch;

    // Answers in a row without a busy one, after which one more request may be in flight.
    static constexpr int kCalmAnswersToRaise = 10;

    HttpOutcome sendOne(const HttpRequest& request, const BodySink* sink);
    std::vector<HttpOutcome> transferAll(const std::vector<HttpRequest>& requests,
                                         const BodySink* firstSink);
    void* easyHandle();
    void startWaiting(Batch& batch);
    void takeFinished(Batch& batch);
    void waitForBusyServer(Batch& batch, Transfer& transfer);
    void release(Transfer& transfer);
    void abandon(Batch& batch) noexcept;
    void takeCalmAnswer();
    void configure(Transfer& transfer);
    std::exception_ptr outcomeError(const Transfer& transfer, int result) const;
    long retryWaitMilliseconds(const Transfer& transfer) const;
    static CardDavError statusError(const HttpRequest& request, const HttpResponse& response);

    Credentials m_credentials;
    Options m_options;
    void* m_multi = nullptr;     // CURLM*, whose connections are kept between requests
    std::vector<void*> m_idle;   // CURL* handles done with, to be used again
    std::size_t m_inFlightLimit; // lowered by a busy server's answers, raised by others
    int m_calmAnswers = 0;
};

} // namespace carddav
