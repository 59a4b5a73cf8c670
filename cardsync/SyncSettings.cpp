/*
 * Finds, reads and checks the settings of a sync. read() only splits lines and stores what it
 * finds, so an empty value passes it; check() then rejects a missing URL or user name and a URL
 * whose scheme would leave the password unencrypted. Call check() last, after whatever overrides
 * the file's values.
 */
#include "SyncSettings.h"

#include "AsciiText.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace cardsync {
namespace {

// Expects the URL in lower case already, as check() passes it.
bool isLoopback(const std::string& url)
{
    for (const char* prefix : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        const std::string start(prefix);
        // The prefix must end the URL or be followed by a port or path; otherwise
        // localhost.example.org would pass for localhost.
        if (url.starts_with(start) &&
            (url.size() == start.size() || url[start.size()] == ':' || url[start.size()] == '/'))
            return true;
    }
    return false;
}

} // namespace

std::filesystem::path SyncSettings::defaultPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    // Only an absolute XDG_CONFIG_HOME counts; unset, empty or relative, it gives way to .config
    // under HOME.
    if (config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home ? home : "") / ".config";
    }
    return base / "Pelinta" / "carddav";
}

SyncSettings SyncSettings::read(const std::filesystem::path& path)
{
    SyncSettings settings;
    std::ifstream in(path);
    if (!in)
        return settings;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string_view text = engine::trimmed(line);
        if (text.empty() || text.front() == '#')
            continue;
        // The first '=' splits the line, so "user = a=b" gives the value a=b. A line without one
        // gets an empty name, which ends in the throw below.
        const size_t equals = text.find('=');
        const std::string name = equals == std::string_view::npos
                                     ? ""
                                     : std::string(engine::trimmed(text.substr(0, equals)));
        const std::string value = equals == std::string_view::npos
                                      ? ""
                                      : std::string(engine::trimmed(text.substr(equals + 1)));
        if (name == "url")
            settings.url = value;
        else if (name == "user")
            settings.user = value;
        else
            throw std::runtime_error(path.string() + ", line " + std::to_string(number) +
                                     ": expected \"url = ...\" or \"user = ...\"");
    }
    return settings;
}

void SyncSettings::check() const
{
    if (url.empty())
        throw std::runtime_error("no address book to sync with: give --url, or set url in " +
                                 defaultPath().string());
    if (user.empty())
        throw std::runtime_error("no user name for " + url + ": give --user, or set user in " +
                                 defaultPath().string());
    const std::string lower = engine::asciiLower(url);
    if (!lower.starts_with("https://") && !isLoopback(lower))
        throw std::runtime_error("refusing " + url +
                                 ": the password would cross the network unencrypted; use https");
}

} // namespace cardsync
