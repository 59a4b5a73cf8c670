/*
 * Keeps server and password pairs in one list, zeroes a password's bytes before its entry is
 * dropped, and hands out references into that list.
 */
#include "PasswordList.h"

#include <algorithm>

namespace engine {
namespace {

// A volatile write is one the compiler may not drop as dead, though the string dies next.
void overwrite(std::string& secret)
{
    volatile char* bytes = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
}

} // namespace

PasswordList::~PasswordList()
{
    clear();
}

void PasswordList::add(const std::string& server, const std::string& password)
{
    // With no server noted yet, the one-argument add() ends here and keeps nothing.
    if (password.empty() || server.empty())
        return;
    // Just the exact pair is a duplicate; one password may be held for two servers.
    bool held = std::any_of(m_held.begin(), m_held.end(), [&](const Held& entry) {
        return entry.server == server && entry.password == password;
    });
    if (!held)
        m_held.push_back({server, password});
}

void PasswordList::remove(const std::string& password)
{
    std::erase_if(m_held, [&password](Held& entry) {
        if (entry.password != password)
            return false;
        overwrite(entry.password);
        return true;
    });
}

void PasswordList::clear()
{
    for (Held& entry : m_held)
        overwrite(entry.password);
    m_held.clear();
}

// The references point into m_held, so a later add(), remove() or clear() can leave them dangling.
std::vector<std::reference_wrapper<const std::string>>
PasswordList::forServer(const std::string& server) const
{
    std::vector<std::reference_wrapper<const std::string>> passwords;
    for (const Held& entry : m_held) {
        if (entry.server == server)
            passwords.push_back(entry.password);
    }
    return passwords;
}

} // namespace engine
