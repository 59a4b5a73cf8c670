#include "SyncSettings.h"

#include "AsciiText.h"
#include "Url.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace cardsync {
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
    if (carddav::Url::hasUserInfo(url))
        throw std::runtime_error("refusing " + carddav::Url::shown(url) +
                                 ": the URL names a user or password before its host; give the "
                                 "user with --user or in the settings file");
    if (user.empty())
        throw std::runtime_error("no user name for " + carddav::Url::shown(url) +
                                 ": give --user, or set user in " + defaultPath().string());
    if (carddav::Url::scheme(url) != "https" &&
        !(carddav::Url::scheme(url) == "http" && carddav::Url::isLoopback(url)))
        throw std::runtime_error("refusing " + carddav::Url::shown(url) +
                                 ": the password would cross the network unencrypted; use https");
}

} // namespace cardsync
