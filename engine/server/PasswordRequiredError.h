#pragma once

#include "EngineError.h"

#include <string>

namespace engine {

// The server wants a password that it was not given, or refused the one it was given. Says which
// server asked, so that a password typed in answer is offered to that server only.
class PasswordRequiredError : public EngineError {
public:
    PasswordRequiredError(std::string server, std::vector<ErrorEntry> stack)
        : EngineError(Status::PasswordRequired, std::move(stack)), m_server(std::move(server))
    {
    }

    // "user@host:port", as PgConnection::serverIdentity() gives it.
    const std::string& server() const { return m_server; }

private:
    std::string m_server;
};

} // namespace engine
