#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

// A file layer for SQLite that fails on demand. While it lives it is SQLite's default layer and
// passes every call to the system's own; once armed, it fails the chosen write or sync call with
// the chosen result code, as a disk that fills up or breaks does. A failing write first writes
// half of its bytes, so the file is torn as a real short write leaves it.
class FailingVfs {
public:
    enum class Call { Write, Sync };

    FailingVfs();
    ~FailingVfs();
    FailingVfs(const FailingVfs&) = delete;
    FailingVfs& operator=(const FailingVfs&) = delete;

    // Fails the call of kind `call` that comes `after` such calls from now, and every later one
    // until heal() (a full disk stays full).
    void arm(Call call, int after, int resultCode);
    void heal();
    // Whether an armed failure was given since arm().
    bool fired() const { return m_fired; }

    // Every file SQLite removed, and whether it had the removal synced to the directory.
    struct Removal {
        std::string path;
        bool directorySynced = false;
    };
    const std::vector<Removal>& removals() const { return m_removals; }
    void forgetRemovals() { m_removals.clear(); }

private:
    struct File;
    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                    int* outFlags);
    static int remove(sqlite3_vfs* vfs, const char* name, int syncDirectory);
    bool shouldFail(Call call);

    static FailingVfs* s_active;
    sqlite3_vfs m_vfs{};
    sqlite3_vfs* m_real = nullptr;
    bool m_armed = false;
    Call m_call = Call::Write;
    int m_countdown = 0;
    int m_resultCode = SQLITE_OK;
    bool m_fired = false;
    std::vector<Removal> m_removals;
};
