/*
 * Starts a child process that keeps a record locked until it is killed, and tells whether a store
 * is refused a record's lock.
 */
#include "LockHolder.h"

#include "EngineError.h"

#include <unistd.h>

pid_t startLockHolder(const std::function<std::unique_ptr<engine::Store>()>& open, std::int64_t id)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        // Opened after the fork, so the lock belongs to the child and ends with it.
        auto table = open();
        table->lockRecord(id);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // Waits until the child holds the lock. If the child ends before that, the pipe closes, read
    // returns 0 and the caller gets -1.
    if (::read(ready[0], &byte, 1) != 1)
        pid = -1;
    ::close(ready[0]);
    return pid;
}

bool lockRefused(engine::Store& table, std::int64_t id)
{
    try {
        table.lockRecord(id);
    } catch (const engine::EngineError& error) {
        return error.status() == engine::Status::RecordLocked;
    }
    // The probe gives back the lock it has just obtained.
    table.unlockRecord(id);
    return false;
}
