#include "FuzzEntry.h"
#include "NetrcFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// One private file under $TMPDIR, written over for every input: the reader checks that the file
// is the user's own and private, as ~/.netrc must be.
class NetrcScratch {
public:
    NetrcScratch()
    {
        const char* dir = std::getenv("TMPDIR");
        m_path = std::string(dir && *dir ? dir : "/tmp") + "/pelinta-netrc-fuzz-XXXXXX";
        m_fd = ::mkstemp(m_path.data());
        if (m_fd < 0)
            throw std::runtime_error("cannot make " + m_path);
    }
    ~NetrcScratch()
    {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }

    const std::string& holding(const std::uint8_t* data, std::size_t size)
    {
        if (::ftruncate(m_fd, 0) != 0 ||
            ::pwrite(m_fd, data, size, 0) != static_cast<ssize_t>(size))
            std::abort();
        return m_path;
    }

private:
    std::string m_path;
    int m_fd = -1;
};

} // namespace

// The bytes as ~/.netrc, asked for the password of a user on a host, as a sync asks for it.
int fuzzEntry(const std::uint8_t* data, std::size_t size)
{
    static NetrcScratch scratch;
    const std::string& path = scratch.holding(data, size);
    const std::optional<std::string> found =
        carddav::NetrcFile::password(path, "dav.example.org", "ayse");
    // A password is a token of the file, so never longer than the file.
    if (found && found->size() > size)
        std::abort();
    return 0;
}
