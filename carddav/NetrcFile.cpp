/*
 * Finds one user's password for a host in a netrc file. The text is split into words and searched
 * for the first entry whose machine and login match and that has a password. The owner and mode of
 * the file are checked only after a match, so a file open to others raises no error as long as it
 * holds nothing for this user.
 */
#include "NetrcFile.h"

#include "CardDavError.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace carddav {
namespace {

constexpr std::size_t kMaxNetrcBytes = std::size_t{1} << 20;

struct OpenFile {
    int fd = -1;
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A read error ends the text just as the end of the file does. Reading stops once the text is past
// 1 MiB, so it can exceed the limit by at most one buffer.
std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    while (text.size() <= kMaxNetrcBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// The words of the file. A macro ("macdef NAME" and the lines up to an empty one) is left out.
std::vector<std::string> tokens(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i]))
            ++i;
        if (i == text.size())
            break;
        std::string token;
        // Quotes count only at the start of a word. Inside them a backslash takes the next
        // character as it is, so "a\"b" gives a"b. A quoted word is never taken for macdef.
        if (text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                token += text[i];
            }
            ++i; // the closing quote
        } else {
            while (i < text.size() && !isBlank(text[i]))
                token += text[i++];
            if (token == "macdef") {
                const std::size_t end = text.find("\n\n", i);
                i = end == std::string::npos ? text.size() : end + 2;
                continue;
            }
        }
        out.push_back(std::move(token));
    }
    return out;
}

std::optional<std::string> entryPassword(const std::vector<std::string>& fields,
                                         const std::string& host, const std::string& user)
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if ((fields[i] != "machine" && fields[i] != "default"))
            continue;
        const bool forHost =
            fields[i] == "machine" && i + 1 < fields.size() && fields[i + 1] == host;
        std::optional<std::string> login, password;
        // Skips the host name after "machine"; "default" has none. Going on in pairs keeps a value
        // from being read as a keyword: in "login machine password x" the login is "machine" and
        // no new entry starts.
        std::size_t j = fields[i] == "machine" ? i + 2 : i + 1;
        for (; j + 1 < fields.size() && fields[j] != "machine" && fields[j] != "default"; j += 2) {
            if (fields[j] == "login")
                login = fields[j + 1];
            else if (fields[j] == "password")
                password = fields[j + 1];
        }
        // An entry without a password does not end the search, so a later one for the same machine
        // and login can still match.
        if (forHost && login == user && password)
            return password;
        // The loop's own ++i then lands on j, where the next entry begins.
        i = j - 1;
    }
    return std::nullopt;
}

std::string modeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

std::filesystem::path NetrcFile::defaultPath()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".netrc";
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return std::filesystem::path(entry->pw_dir) / ".netrc";
    return {};
}

std::optional<std::string> NetrcFile::password(const std::filesystem::path& file,
                                               const std::string& host, const std::string& user)
{
    if (file.empty())
        return std::nullopt;
    OpenFile open{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (open.fd < 0)
        return std::nullopt;
    struct stat status {};
    // Asks about the open descriptor, not the path, so the checks concern the very file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(open.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    std::optional<std::string> found = entryPassword(tokens(readAll(open.fd)), host, user);
    if (!found)
        return std::nullopt;
    if (status.st_uid != ::geteuid())
        throw CardDavError(CardDavError::Kind::NoPassword, host, 0,
                           file.string() + " holds the password for " + user + " at " + host +
                               " but belongs to another user; it is not used");
    // One permission bit for group or others is enough: 0640 & 077 = 040 is refused, 0600 & 077 =
    // 0 passes.
    if ((status.st_mode & 077) != 0)
        throw CardDavError(CardDavError::Kind::NoPassword, host, 0,
                           file.string() + " holds the password for " + user + " at " + host +
                               " but others may read it (mode " + modeText(status.st_mode) +
                               "); make it private with: chmod 600 " + file.string());
    return found;
}

} // namespace carddav
