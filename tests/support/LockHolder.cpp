/*
 * Forks children that work on a store as a separate process would, and reports back through a
 * pipe. Each child opens its own store after the fork, so its lock belongs to that process and not
 * to the test.
 */
#include "LockHolder.h"

#include "EngineError.h"

#include <sys/wait.h>
#include <unistd.h>

pid_t startLockHolder(const std::function<std::unique_ptr<engine::Store>()>& open, std::int64_t id)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        auto table = open();
        table->lockRecord(id);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1)
            ::_exit(1);
        // Staying in this loop keeps the table, and with it the lock, alive; the caller has to
        // kill and reap the process.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // If the child ends before locking, its end of the pipe closes and the read gets 0 bytes
    // instead of 1.
    if (::read(ready[0], &byte, 1) != 1)
        pid = -1;
    ::close(ready[0]);
    return pid;
}

engine::Status postAsAnotherProgram(const std::function<std::unique_ptr<engine::Store>()>& open,
                                    std::int64_t id, const std::vector<std::string>& values)
{
    int answer[2];
    if (::pipe(answer) != 0)
        return engine::Status::Internal;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(answer[0]);
        engine::Status status = engine::Status::Ok;
        // The store is closed when this block ends, before the answer goes out.
        try {
            auto table = open();
            table->lockRecord(id);
            table->update(id, values);
            table->unlockRecord(id);
        } catch (const engine::EngineError& error) {
            status = error.status();
        } catch (...) {
            status = engine::Status::Internal;
        }
        bool told = ::write(answer[1], &status, sizeof status) == sizeof status;
        ::_exit(told ? 0 : 1);
    }
    ::close(answer[1]);
    engine::Status status = engine::Status::Internal;
    if (::read(answer[0], &status, sizeof status) != sizeof status)
        status = engine::Status::Internal;
    ::close(answer[0]);
    ::waitpid(pid, nullptr, 0);
    return status;
}

bool lockRefused(engine::Store& table, std::int64_t id)
{
    try {
        table.lockRecord(id);
    } catch (const engine::EngineError& error) {
        // An engine error with another status counts as not refused.
        return error.status() == engine::Status::RecordLocked;
    }
    table.unlockRecord(id);
    return false;
}
