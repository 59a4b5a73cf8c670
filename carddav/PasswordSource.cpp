#include "PasswordSource.h"

#include "CardDavError.h"
#include "NetrcFile.h"
#include "SecretServicePassword.h"
#include "TerminalPrompt.h"
#include "Url.h"

namespace carddav {

PasswordSource::PasswordSource(Options options) : m_options(std::move(options))
{
    // Can stay empty when no home is known; NetrcFile::password then finds nothing.
    if (m_options.netrc.empty())
        m_options.netrc = NetrcFile::defaultPath();
}

std::string PasswordSource::passwordFor(const std::string& url, const std::string& user) const
{
    const std::string host = Url::host(url);
    if (m_options.secretService) {
        if (auto password = fromSecretService(host, user))
            return *password;
    }
    if (auto password = NetrcFile::password(m_options.netrc, host, user))
        return *password;
    if (auto password = TerminalPrompt::askPassword("Password for " + user + " at " + host + ": ",
                                                    m_options.terminal))
        return *password;
    throw CardDavError(CardDavError::Kind::NoPassword, Url::shown(url), 0,
                       "no password for " + user + " at " + host +
                           ": none in the Secret Service or in " + m_options.netrc.string() +
                           ", and no terminal to ask on");
}

std::optional<std::string> PasswordSource::fromSecretService(const std::string& host,
                                                             const std::string& user) const
{
    const SecretServicePassword::Lookup found = SecretServicePassword::lookup(host, user);
    std::string why;
    switch (found.outcome) {
    case SecretServicePassword::Outcome::Found:
        return found.password;
    case SecretServicePassword::Outcome::NoService:
        return std::nullopt;
    case SecretServicePassword::Outcome::NoItem:
        why = "the Secret Service holds no password for " + user + " at " + host +
              " (secret-tool store --label=\"Pelinta CardDAV\" host " + host + " user " + user +
              " stores one)";
        break;
    case SecretServicePassword::Outcome::Locked:
        why = "the password for " + user + " at " + host +
              " is in a locked keyring, which is not unlocked from here";
        break;
    case SecretServicePassword::Outcome::Failed:
        why = "the Secret Service could not be asked (" + found.problem + ")";
        break;
    }
    if (m_options.notice)
        m_options.notice(why + "; looking in " + m_options.netrc.string() + ", then the terminal");
    return std::nullopt;
}

} // namespace carddav
