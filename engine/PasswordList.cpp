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

void PasswordList::add(const std::string& password)
{
    if (password.empty() ||
        std::find(m_passwords.begin(), m_passwords.end(), password) != m_passwords.end())
        return;
    m_passwords.push_back(password);
}

void PasswordList::remove(const std::string& password)
{
    auto held = std::find(m_passwords.begin(), m_passwords.end(), password);
    if (held == m_passwords.end())
        return;
    overwrite(*held);
    m_passwords.erase(held);
}

void PasswordList::clear()
{
    for (std::string& password : m_passwords)
        overwrite(password);
    m_passwords.clear();
}

} // namespace engine
