/*
 * Writes an export so that a regular target keeps its old content until the new one is complete.
 * The stream fills a temporary file beside the target, and commit() flushes it, syncs it and
 * renames it into place; destruction without a commit removes it. A pipe or device is written
 * directly, with no temporary file. Temporary paths also stand in a small global table, from which
 * the handler installed by removeOnSignals() deletes them when a signal ends the process.
 */
#include "ExportFile.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace exchange {
namespace {

// The temporary files a signal handler removes: fixed buffers, since the handler may only call
// what is async-signal-safe.
constexpr int kSlots = 4;
std::array<std::array<char, PATH_MAX>, kSlots> g_paths{};
std::array<volatile std::sig_atomic_t, kSlots> g_inUse{};

// Returns -1 when the path is too long or every slot is taken; the export still works then, but a
// signal leaves its temporary file behind.
int registerPath(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (g_inUse[static_cast<std::size_t>(slot)])
            continue;
        std::memcpy(g_paths[static_cast<std::size_t>(slot)].data(), path.c_str(), path.size() + 1);
        // The flag follows the copy: set first, a signal in between would have the handler unlink
        // a half-written path.
        g_inUse[static_cast<std::size_t>(slot)] = 1;
        return slot;
    }
    return -1;
}

void unregisterPath(int slot)
{
    if (slot >= 0)
        g_inUse[static_cast<std::size_t>(slot)] = 0;
}

// Restoring the default action and raising the signal again ends the process by that signal, so
// its parent sees the true cause.
extern "C" void removeAndEnd(int signal)
{
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        if (g_inUse[slot])
            ::unlink(g_paths[slot].data());
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

} // namespace

// The stream's bytes go to the file descriptor in blocks; the first error is kept.
class ExportFile::Buffer : public std::streambuf {
public:
    explicit Buffer(int fd) : m_fd(fd), m_block(std::size_t{1} << 16)
    {
        setp(m_block.data(), m_block.data() + m_block.size());
    }
    int error() const { return m_error; }

protected:
    int_type overflow(int_type c) override
    {
        if (!drain())
            return traits_type::eof();
        // The drain has emptied the block, so the character that did not fit now goes at its
        // start.
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain()
    {
        const char* at = pbase();
        // A short write goes on from where it stopped and an interrupted one is tried again. Once
        // m_error is set the loop is never entered, so every later drain fails too.
        while (m_error == 0 && at < pptr()) {
            const ssize_t written = ::write(m_fd, at, static_cast<std::size_t>(pptr() - at));
            if (written < 0 && errno != EINTR)
                m_error = errno;
            else if (written > 0)
                at += written;
        }
        setp(m_block.data(), m_block.data() + m_block.size());
        return m_error == 0;
    }

    int m_fd;
    std::vector<char> m_block;
    int m_error = 0;
};

ExportFile::ExportFile(std::filesystem::path target) : m_target(std::move(target))
{
    // A pipe or a device (/dev/stdout to a pipe, /dev/null) is no file to replace: it is
    // written straight, as a redirection would.
    struct stat info {};
    // stat follows links, so a link to a device counts as the device. A target that does not exist
    // yet fails here and takes the temporary-file route.
    if (::stat(m_target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        m_fd = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0)
            throw std::runtime_error("cannot write " + quoted(m_target) + ": " +
                                     std::strerror(errno));
        m_direct = true;
        m_buffer = std::make_unique<Buffer>(m_fd);
        m_stream = std::make_unique<std::ostream>(m_buffer.get());
        return;
    }
    // A symbolic link is followed: the file it names is replaced, and the link stays.
    std::error_code unresolved;
    m_place = std::filesystem::weakly_canonical(m_target, unresolved);
    if (unresolved || m_place.empty())
        m_place = m_target;
    std::filesystem::path directory = m_place.parent_path();
    if (directory.empty())
        directory = ".";
    // The file is made in the target's own directory because rename cannot cross file systems.
    std::string pattern = (directory / ".pelinta-export-XXXXXX").string();
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0)
        throw std::runtime_error("cannot write " + quoted(m_target) + ": cannot create a file in " +
                                 quoted(directory) + ": " + std::strerror(errno));
    // mkostemp has replaced the X's in place, so pattern now holds the real name.
    m_temporary = pattern;
    m_slot = registerPath(pattern);
    try {
        // mkostemp asks for 0600 but the umask may take from it; the file is the owner's, whole.
        if (::fchmod(m_fd, 0600) != 0)
            fail("cannot write " + quoted(m_target), errno);
        m_buffer = std::make_unique<Buffer>(m_fd);
        m_stream = std::make_unique<std::ostream>(m_buffer.get());
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the cleanup is
        // done here.
        closeFile();
        ::unlink(m_temporary.c_str());
        unregisterPath(m_slot);
        throw;
    }
}

ExportFile::~ExportFile()
{
    if (m_committed)
        return;
    closeFile();
    if (m_direct)
        return;
    ::unlink(m_temporary.c_str());
    // Unregistered only after the unlink: the other way round, a signal in between would leave the
    // file behind.
    unregisterPath(m_slot);
}

void ExportFile::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void ExportFile::fail(const std::string& what, int error)
{
    throw std::runtime_error(what + ": " + std::strerror(error));
}

void ExportFile::commit()
{
    // Flushing reaches Buffer::sync(), so a failed write shows in error() with its errno.
    m_stream->flush();
    if (m_buffer->error() != 0)
        fail("cannot write " + quoted(m_target), m_buffer->error());
    if (!*m_stream)
        throw std::runtime_error("cannot write " + quoted(m_target));
    if (m_direct) {
        // A pipe or a device has nothing to sync.
        const int fd = m_fd;
        // Cleared before the close, so that the destructor does not close the same number again if
        // the close fails.
        m_fd = -1;
        m_committed = true;
        if (::close(fd) != 0)
            fail("cannot write " + quoted(m_target), errno);
        return;
    }
    // The data must be on the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(m_fd) != 0)
        fail("cannot write " + quoted(m_target), errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        fail("cannot write " + quoted(m_target), errno);
    if (::rename(m_temporary.c_str(), m_place.c_str()) != 0)
        fail("cannot put " + quoted(m_target) + " in place", errno);
    // From here the new file stands under the target's name, so a failure below is reported but
    // undoes nothing.
    m_committed = true;
    unregisterPath(m_slot);
    // The rename lasts only once the directory that records it is on the disk too.
    std::filesystem::path directory = m_place.parent_path();
    if (directory.empty())
        directory = ".";
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        fail(quoted(m_target) + " was written, but its directory cannot be synced", errno);
    const int synced = ::fsync(dir);
    // Saved at once, since close may change errno.
    const int error = errno;
    ::close(dir);
    // EINVAL means that the file system cannot sync a directory, which does not count as a
    // failure.
    if (synced != 0 && error != EINVAL)
        fail(quoted(m_target) + " was written, but its directory cannot be synced", error);
}

void ExportFile::removeOnSignals()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        // A signal that is already ignored stays so, as SIGHUP is under nohup.
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = removeAndEnd;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace exchange
