/*
 * Maps each record id to a one-byte write lock in a file held open for the object's life. m_held
 * mirrors the locks obtained: lock() adds an id only after the kernel grants it, and unlock() acts
 * only on ids found there.
 */
#include "RecordLockFile.h"

#include "EngineError.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace engine {

RecordLockFile::RecordLockFile(std::filesystem::path path) : m_path(std::move(path))
{
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        int cause = errno; // before anything else can change it
        Status status = cause == ENOSPC ? Status::DiskFull : Status::AccessDenied;
        throw engineError(status, m_path.string(), cause);
    }
}

RecordLockFile::~RecordLockFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Returns at once instead of waiting for another holder. The byte may lie past the file's end, so
// nothing has to be written to lock a high id.
bool RecordLockFile::setLock(std::int64_t id, short type)
{
    struct flock request = {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = static_cast<off_t>(id);
    request.l_len = 1;
    request.l_pid = 0; // required to be zero for OFD locks
    return ::fcntl(m_fd, F_OFD_SETLK, &request) == 0;
}

void RecordLockFile::lock(std::int64_t id)
{
    if (holds(id))
        return;
    if (!setLock(id, F_WRLCK)) {
        int cause = errno;
        // POSIX allows either code for a lock held elsewhere.
        if (cause == EAGAIN || cause == EACCES)
            throw engineError(Status::RecordLocked, m_path.string());
        throw engineError(Status::IoError, m_path.string(), cause);
    }
    m_held.insert(id);
}

void RecordLockFile::unlock(std::int64_t id) noexcept
{
    if (!holds(id))
        return;
    m_held.erase(id);
    // Unlocking a range we hold on our own descriptor cannot be refused.
    setLock(id, F_UNLCK);
}

} // namespace engine
