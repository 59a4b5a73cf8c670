/*
 * Turns a server URL into its host and asks up to three sources in turn for the password, stopping
 * at the first that returns one; an exception from a source ends the search as well.
 */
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
        // Tests whether there is a value, not whether it has characters: an empty password also
        // counts as found.
        if (auto password = SecretServicePassword::lookup(host, user))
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

} // namespace carddav
