#pragma once

// HTTP requests to one address book server, through libcurl. TLS certificates and host names
// are always checked; there is no switch to turn that off. The user name and password go with
// every request as Basic authentication and never into a message.
#include <map>
#include <string>
#include <vector>

namespace carddav {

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

class HttpClient {
public:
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
    };

    explicit HttpClient(Credentials credentials) : HttpClient(std::move(credentials), Options{}) {}
    HttpClient(Credentials credentials, Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Throws CardDavError when there is no answer, and for a status that is neither 2xx nor in
    // request.allowed.
    HttpResponse send(const HttpRequest& request);

private:
    void* curlHandle();
    [[noreturn]] void failOnStatus(const HttpRequest& request, const HttpResponse& response) const;

    Credentials m_credentials;
    Options m_options;
    void* m_curl = nullptr; // CURL*, kept between requests to reuse the connection
};

} // namespace carddav
