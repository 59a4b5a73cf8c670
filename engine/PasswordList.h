#pragma once

// The passwords a person has typed for servers during this run, tried in turn when a server asks
// for one. They live in memory only: never written, logged or shown, and overwritten when they
// are dropped.
#include <string>
#include <vector>

namespace engine {

class PasswordList {
public:
    PasswordList() = default;
    ~PasswordList();
    PasswordList(const PasswordList&) = delete;
    PasswordList& operator=(const PasswordList&) = delete;

    // Adds `password` unless it is empty or held already.
    void add(const std::string& password);
    void remove(const std::string& password);
    void clear();

    bool empty() const { return m_passwords.empty(); }
    const std::vector<std::string>& all() const { return m_passwords; }

private:
    std::vector<std::string> m_passwords;
};

} // namespace engine
