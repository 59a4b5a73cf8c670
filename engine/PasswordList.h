#pragma once

// The passwords a person has typed for servers during this run. Each is kept for the server that
// asked for it (its role, host and port) and offered to that server only, so that a password
// typed for one server never reaches another. They live in memory only: never written, logged
// or shown, and overwritten when they are dropped.
#include <functional>
#include <string>
#include <vector>

namespace engine {

class PasswordList {
public:
    PasswordList() = default;
    ~PasswordList();
    PasswordList(const PasswordList&) = delete;
    PasswordList& operator=(const PasswordList&) = delete;

    // The server that last asked for a password it did not get: "user@host:port". A password
    // added without naming a server is kept for this one.
    void noteAsking(const std::string& server) { m_asking = server; }
    const std::string& asking() const { return m_asking; }

    // Adds `password` for `server` unless it is empty or held for it already.
    void add(const std::string& server, const std::string& password);
    void add(const std::string& password) { add(m_asking, password); }
    // Drops `password` wherever it is held.
    void remove(const std::string& password);
    void clear();

    bool empty() const { return m_held.empty(); }
    // The passwords held for `server`, in the order they were added; no copies are made.
    std::vector<std::reference_wrapper<const std::string>>
    forServer(const std::string& server) const;

private:
    struct Held {
        std::string server;
        std::string password;
    };

    std::vector<Held> m_held;
    std::string m_asking;
};

} // namespace engine
