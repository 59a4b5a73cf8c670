#pragma once

// The run's session with the engine: the passwords it holds for servers that ask for one, and
// the hook that asks the person for another. Tables opened during the run offer the held
// passwords; when none is accepted, OnPassword is called and, when it returns true, the opening
// is tried again.
#include "PasswordList.h"

#include <functional>
#include <string>

class TSession {
public:
    void AddPassword(const std::string& password) { m_passwords.add(password); }
    void RemovePassword(const std::string& password) { m_passwords.remove(password); }
    void RemoveAllPasswords() { m_passwords.clear(); }
    engine::PasswordList& Passwords() { return m_passwords; }

    // Asks for a password through OnPassword; false when there is no one to ask or the person
    // gave up.
    bool AskForPassword();

    // Set by the platform (a dialog); left empty where no one can answer (the table tool).
    std::function<bool(TSession&)> OnPassword;

private:
    engine::PasswordList m_passwords;
};

// The one session of the run.
TSession& Session();
