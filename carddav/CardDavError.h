#pragma once

#include <stdexcept>
#include <string>

namespace carddav {

// Anything that keeps a request to the address book server from doing what it was meant to: the
// server cannot be reached, answers with an HTTP status the request did not allow for, or sends
// an answer that cannot be read. what() is a whole English sentence naming the URL (never the
// user's password) and, where there is one, the HTTP status.
class CardDavError : public std::runtime_error {
public:
    enum class Kind {
        Network,         // no answer at all: connection refused, timeout, TLS failure
        Http,            // an HTTP status that the request did not allow for
        BadAnswer,       // an answer that is no well-formed WebDAV reply
        TooLarge,        // an answer past the client's bound (HttpClient::Options::maxAnswerBytes)
        ChangedOnServer, // 412 on a change: the card's ETag is no longer the one given
        AlreadyExists,   // 412 on a create: a card of that name is already there
        NoPassword,      // no password could be found or asked for
        NotAddressBook,  // the URL names something else than an address book, or nothing
        OtherServer,     // finding the address book would lead to another host than the one named
    };

    CardDavError(Kind kind, std::string url, long status, const std::string& message);

    Kind kind() const { return m_kind; }
    // The URL as named in the message, without any user name or password.
    const std::string& url() const { return m_url; }
    // The HTTP status, 0 when there was no answer.
    long status() const { return m_status; }

private:
    Kind m_kind;
    std::string m_url;
    long m_status;
};

} // namespace carddav
