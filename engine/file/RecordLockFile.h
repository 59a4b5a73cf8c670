#pragma once

// Per-record edit locks shared between processes. A lock file lives beside the table; record `id`
// is locked by a write lock on byte `id` of that file. The locks are open-file-description locks
// (F_OFD_SETLK): two opens of the table conflict even inside one process, and the kernel drops a
// holder's locks when its descriptor closes, also when the process dies. The descriptor is
// close-on-exec, so a child program never inherits our locks.
#include <cstdint>
#include <filesystem>
#include <set>

namespace engine {

class RecordLockFile {
public:
    explicit RecordLockFile(std::filesystem::path path);
    ~RecordLockFile();
    RecordLockFile(const RecordLockFile&) = delete;
    RecordLockFile& operator=(const RecordLockFile&) = delete;

    // Takes the lock on `id` or throws EngineError(RecordLocked) when another holder has it.
    // Taking a lock this object already holds succeeds.
    void lock(std::int64_t id);
    // Never fails: the kernel drops the lock with the descriptor at the latest.
    void unlock(std::int64_t id) noexcept;
    bool holds(std::int64_t id) const { return m_held.contains(id); }

private:
    bool setLock(std::int64_t id, short type);

    std::filesystem::path m_path;
    int m_fd = -1;
    std::set<std::int64_t> m_held;
};

} // namespace engine
