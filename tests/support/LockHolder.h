#pragma once

// Record locks seen from another process, for the lock tests of both stores.
#include "Status.h"
#include "Store.h"

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts a second process that opens the table with `open`, locks record `id`, says so through
// a pipe and then waits to be killed. Returns its pid, or -1 when it could not lock.
pid_t startLockHolder(const std::function<std::unique_ptr<engine::Store>()>& open, std::int64_t id);

// Runs, in a second process, what another program does to change a record: opens the table with
// `open`, locks `id`, writes `values` and lets go. Returns the engine status of the first step
// that failed, or Ok.
engine::Status postAsAnotherProgram(const std::function<std::unique_ptr<engine::Store>()>& open,
                                    std::int64_t id, const std::vector<std::string>& values);

// Whether `table` is refused the lock on `id` as held by someone else; a lock it gets is given
// back at once.
bool lockRefused(engine::Store& table, std::int64_t id);
