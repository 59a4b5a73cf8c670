/*
 * Puts a layer between SQLite and the system's file layer that forwards calls and can make writes
 * or syncs fail. The constructor registers it as the default, so files opened afterwards through
 * the default layer go through open(), which pairs each real file with a File whose method table
 * points back here. write() and sync() ask the active instance's shouldFail() before forwarding,
 * and arm() and heal() steer the answer. Install it before opening the database under test, and
 * close that database before destroying it.
 */
#include "FailingVfs.h"

#include <stdexcept>

// The file methods receive only a sqlite3_file, so they reach the armed state through this
// pointer.
FailingVfs* FailingVfs::s_active = nullptr;

// Our part of an open file, followed in memory by the real layer's part.
struct FailingVfs::File {
    // Must stay the first member: SQLite's sqlite3_file pointer and our File pointer are the same
    // address, and of() relies on that.
    sqlite3_file base;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    static File* of(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
    static sqlite3_file* real(sqlite3_file* file) { return of(file)->real(); }

    static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
    static int read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset)
    {
        return real(f)->pMethods->xRead(real(f), data, amount, offset);
    }
    static int write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
    {
        // A failing write of 4096 bytes still stores the first 2048. The result of that half write
        // is dropped, and SQLite gets the armed code.
        if (s_active && s_active->shouldFail(Call::Write)) {
            real(f)->pMethods->xWrite(real(f), data, amount / 2, offset);
            return s_active->m_resultCode;
        }
        return real(f)->pMethods->xWrite(real(f), data, amount, offset);
    }
    static int truncate(sqlite3_file* f, sqlite3_int64 size)
    {
        return real(f)->pMethods->xTruncate(real(f), size);
    }
    static int sync(sqlite3_file* f, int flags)
    {
        // The real sync is skipped when the failure is given, so nothing is forced to disk by this
        // call.
        if (s_active && s_active->shouldFail(Call::Sync))
            return s_active->m_resultCode;
        return real(f)->pMethods->xSync(real(f), flags);
    }
    static int fileSize(sqlite3_file* f, sqlite3_int64* size)
    {
        return real(f)->pMethods->xFileSize(real(f), size);
    }
    static int lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
    static int unlock(sqlite3_file* f, int level)
    {
        return real(f)->pMethods->xUnlock(real(f), level);
    }
    static int checkReservedLock(sqlite3_file* f, int* out)
    {
        return real(f)->pMethods->xCheckReservedLock(real(f), out);
    }
    static int fileControl(sqlite3_file* f, int op, void* arg)
    {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
    }
    static int sectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
    static int deviceCharacteristics(sqlite3_file* f)
    {
        return real(f)->pMethods->xDeviceCharacteristics(real(f));
    }
    static int shmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out)
    {
        return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
    }
    static int shmLock(sqlite3_file* f, int offset, int n, int flags)
    {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    }
    static void shmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
    static int shmUnmap(sqlite3_file* f, int deleteFlag)
    {
        return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
    }
    static int fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
    {
        return real(f)->pMethods->xFetch(real(f), offset, amount, out);
    }
    static int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page)
    {
        return real(f)->pMethods->xUnfetch(real(f), offset, page);
    }

    // Memory-mapped reads and writes would bypass write(); the table never turns them on, and
    // this layer offers only what version 2 of the methods has.
    static constexpr sqlite3_io_methods methods = {2,
                                                   close,
                                                   read,
                                                   write,
                                                   truncate,
                                                   sync,
                                                   fileSize,
                                                   lock,
                                                   unlock,
                                                   checkReservedLock,
                                                   fileControl,
                                                   sectorSize,
                                                   deviceCharacteristics,
                                                   shmMap,
                                                   shmLock,
                                                   shmBarrier,
                                                   shmUnmap,
                                                   nullptr,
                                                   nullptr};
};

FailingVfs::FailingVfs()
{
    // A second instance would take over s_active while files of the first could still be open.
    if (s_active)
        throw std::logic_error("one failing file layer at a time");
    m_real = sqlite3_vfs_find(nullptr);
    // Starting from a copy keeps the system layer's other entries; only the fields set below
    // differ.
    m_vfs = *m_real;
    m_vfs.zName = "pelinta-failing";
    // SQLite allocates szOsFile bytes for each file, so the size must cover our part and the real
    // layer's part behind it.
    m_vfs.szOsFile = static_cast<int>(sizeof(File)) + m_real->szOsFile;
    m_vfs.pAppData = this;
    m_vfs.xOpen = &FailingVfs::open;
    m_vfs.xDelete = &FailingVfs::remove;
    s_active = this;
    // The 1 makes this layer the default one.
    sqlite3_vfs_register(&m_vfs, 1);
}

FailingVfs::~FailingVfs()
{
    sqlite3_vfs_unregister(&m_vfs);
    // Registering a known layer again with 1 only makes it the default again.
    sqlite3_vfs_register(m_real, 1);
    s_active = nullptr;
}

int FailingVfs::open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                     int* outFlags)
{
    auto* self = static_cast<FailingVfs*>(vfs->pAppData);
    File* ours = File::of(file);
    // SQLite calls xClose after a failed open if pMethods is set. Ours is therefore cleared first
    // and set only when the real layer set its own, so close() always has a real method table to
    // forward to.
    ours->base.pMethods = nullptr;
    int rc = self->m_real->xOpen(self->m_real, name, ours->real(), flags, outFlags);
    if (ours->real()->pMethods)
        ours->base.pMethods = &File::methods;
    return rc;
}

int FailingVfs::remove(sqlite3_vfs* vfs, const char* name, int syncDirectory)
{
    auto* self = static_cast<FailingVfs*>(vfs->pAppData);
    // Recorded before the real call, so the list follows the order of the requests and does not
    // depend on their results.
    self->m_removals.push_back({name, syncDirectory != 0});
    return self->m_real->xDelete(self->m_real, name, syncDirectory);
}

// With after = 2, the next two calls of this kind pass and the third fails; with 0 the very next
// one fails. Calls of the other kind are not counted.
void FailingVfs::arm(Call call, int after, int resultCode)
{
    m_armed = true;
    m_call = call;
    m_countdown = after;
    m_resultCode = resultCode;
    m_fired = false;
}

void FailingVfs::heal()
{
    // m_fired is kept, so fired() can still be asked after healing.
    m_armed = false;
}

bool FailingVfs::shouldFail(Call call)
{
    if (!m_armed || call != m_call)
        return false;
    // The countdown stops at 0 and stays there, which is what makes every later call of this kind
    // fail too.
    if (m_countdown > 0) {
        --m_countdown;
        return false;
    }
    m_fired = true;
    return true;
}
